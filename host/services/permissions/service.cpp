#include "services/services.hpp"

namespace quor::services {

namespace {

using nlohmann::json;

// Linux has no per-application privacy gate for these resources: checks report granted and requests settle at once.
// The real gate for the microphone is the webview's own permission request, decided by the host for our document
// alone; the two requests that would open a settings page have none to open here.
bridge::Command granted() {
    return [](const bridge::Invocation&) -> Result<json> { return true; };
}

bridge::Command settled() {
    return [](const bridge::Invocation&) -> Result<json> { return nullptr; };
}

}  // namespace

app::Service permissions() {
    bridge::CommandGroup g;
    for (const char* resource :
         {"microphone", "camera", "accessibility", "screen_recording", "input_monitoring", "full_disk_access"}) {
        g[std::string("check_") + resource] = granted();
        g[std::string("request_") + resource] = settled();
    }
    return {.name = "permissions", .commands = std::pair{std::string("permissions"), std::move(g)}};
}

}  // namespace quor::services
