#include <memory>

#include "bridge/bridge.hpp"
#include "services/file_drop/payload.hpp"
#include "services/services.hpp"

namespace quor::services {

namespace {

struct FileDropState {
    bridge::Bridge* bridge = nullptr;
};

}  // namespace

// The page of the window it landed on decides what the file becomes; a page that isn't listening ignores it.
app::Service file_drop() {
    auto state = std::make_shared<FileDropState>();
    return {
        .name = "file-drop",
        .setup = [state](const nlohmann::json&, bridge::Bridge& bridge) -> Status {
            state->bridge = &bridge;
            return {};
        },
        .on_event =
            [state](const app::AppEvent& e) {
                if (e.kind != app::AppEvent::Kind::FileDropped || !e.file || !state->bridge) return;
                (void)state->bridge->emit(file_drop::kDroppedEvent, bridge::EventTarget{"AnyLabel", e.window},
                                          file_drop::dropped_file_payload(*e.file));
            },
    };
}

}  // namespace quor::services
