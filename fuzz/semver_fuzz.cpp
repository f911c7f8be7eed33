// SemVer reading: a version read back from its text is the same version and orders equal to itself.
#include "fuzz_input.hpp"
#include "support/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = quor::semver::without_leading_v(quor::fuzz::text(data, size));
    const auto version = quor::semver::parse(input);
    if (!version) return 0;
    const std::string text = quor::semver::to_string(*version);
    const auto again = quor::semver::parse(text);
    if (!again) quor::fuzz::broken("written version reads again", text + " -> " + again.error());
    if (*again != *version) quor::fuzz::broken("written version reads equal", text);
    if ((*again <=> *version) != 0) quor::fuzz::broken("equal versions order equal", text);
    return 0;
}
