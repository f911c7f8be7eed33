#include <memory>
#include <mutex>
#include <optional>

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"
#include "services/deep_link/config.hpp"
#include "services/services.hpp"

namespace quor::services {

namespace {

using nlohmann::json;

constexpr const char* kNewUrlEvent = "deep-link://new-url";

struct DeepLinkState {
    bridge::Bridge* bridge = nullptr;
    deep_link::Config config;
    std::mutex mutex;
    std::optional<std::vector<std::string>> current;  // the latest opened list; none before the first
};

// Tells every listener first, then keeps the list for a document that was not listening yet. The lock is held only
// for the swap, never while emitting.
void on_opened(DeepLinkState& state, const std::vector<std::string>& urls) {
    if (state.bridge) (void)state.bridge->emit(kNewUrlEvent, bridge::EventTarget{}, urls);
    std::vector<std::string> copy = urls;
    std::lock_guard lock(state.mutex);
    state.current = std::move(copy);
}

// Claiming a scheme at run time is the packaging's job on this desktop.
bridge::Command unsupported() {
    return [](const bridge::Invocation& inv) -> Result<json> {
        auto protocol = bridge::arg<std::string>(inv, "protocol");
        if (!protocol) return fail(protocol.error());
        return fail("unsupported platform");
    };
}

}  // namespace

app::Service deep_link() {
    auto state = std::make_shared<DeepLinkState>();
    bridge::CommandGroup g;
    g["get_current"] = [state](const bridge::Invocation&) -> Result<json> {
        std::lock_guard lock(state->mutex);
        return state->current ? json(*state->current) : json(nullptr);
    };
    g["register"] = unsupported();
    g["unregister"] = unsupported();
    g["is_registered"] = unsupported();
    return {
        .name = "deep-link",
        .setup = [state](const json& section, bridge::Bridge& bridge) -> Status {
            auto config = deep_link::read_config(section);
            if (!config) return fail(config.error());
            state->config = std::move(*config);
            state->bridge = &bridge;
            return {};
        },
        .on_event =
            [state](const app::AppEvent& e) {
                if (e.kind == app::AppEvent::Kind::OpenedUrls) on_opened(*state, e.urls);
            },
        .commands = std::pair{std::string("deep_link"), std::move(g)},
    };
}

}  // namespace quor::services
