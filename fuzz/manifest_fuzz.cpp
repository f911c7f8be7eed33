// A release manifest as an update endpoint could answer it, read and resolved for this machine.
#include "fuzz_input.hpp"
#include "services/updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = quor::updater::parse_body(std::string(quor::fuzz::text(data, size)));
    if (!body) return 0;
    const auto manifest = quor::updater::read_manifest(*body);
    if (!manifest) return 0;
    const quor::updater::Platform platform{"linux", "x86_64", "app"};
    (void)quor::updater::resolve_platform(*manifest, platform, false);
    (void)quor::updater::resolve_platform(*manifest, platform, true);
    return 0;
}
