// RFC 3339 reading: whatever is read can be written, and the written text reads as the same date-time.
#include "fuzz_input.hpp"
#include "support/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = quor::rfc3339::parse(quor::fuzz::text(data, size));
    if (!value) return 0;
    const auto text = quor::rfc3339::format(*value);
    if (!text) quor::fuzz::broken("a read date-time can be written", text.error());
    const auto again = quor::rfc3339::parse(*text);
    if (!again) quor::fuzz::broken("written date-time reads again", *text + " -> " + again.error());
    if (*again != *value) quor::fuzz::broken("written date-time reads equal", *text);
    return 0;
}
