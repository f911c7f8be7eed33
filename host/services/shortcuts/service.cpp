#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"
#include "platform/global_keys.hpp"
#include "services/services.hpp"

namespace quor::services {

namespace {

using nlohmann::json;

constexpr const char* kPressedEvent = "shortcuts://pressed";
constexpr std::array<const char*, 4> kActions = {"pause", "faster", "slower", "stop"};

struct Binding {
    std::string action;
    std::string accelerator;  // empty: unbound
};

// Every action once, each a string: a document that sends less would leave an old grab it can't see.
Result<std::vector<Binding>> read_bindings(const json& j) {
    if (!j.is_object()) return fail("expected an object of shortcuts, found " + j.dump());
    for (const auto& item : j.items())
        if (std::ranges::find(kActions, item.key()) == kActions.end())
            return fail("unknown field `" + item.key() + "`, expected one of `pause`, `faster`, `slower`, `stop`");
    std::vector<Binding> out;
    for (const char* action : kActions) {
        const auto it = j.find(action);
        if (it == j.end()) return fail(std::string("missing field `") + action + "`");
        if (!it->is_string()) return fail(std::string("`") + action + "` must be a string, found " + it->dump());
        out.push_back({action, it->get<std::string>()});
    }
    return out;
}

// Touched on the main thread only: commands reach it through MainThread::invoke, events come from the shell.
struct State {
    std::unique_ptr<platform::GlobalKeys> keys;
    bridge::Bridge* bridge = nullptr;
    std::string window;  // whose document set the grabs: they go when it goes
    bool ended = false;  // the application is ending: a call still queued must not grab again
};

json grab_result(const std::string& accelerator, platform::GlobalKeys::Grab grab) {
    using Grab = platform::GlobalKeys::Grab;
    const auto error = [&]() -> json {
        switch (grab) {
            case Grab::Grabbed:
                return nullptr;
            case Grab::Invalid:
                return "Not a valid shortcut";
            case Grab::Taken:
                return "Taken by another program";
            case Grab::Duplicate:
                return "Used by another action";
        }
        return nullptr;
    }();
    return {{"accelerator", accelerator}, {"grabbed", grab == Grab::Grabbed}, {"error", error}};
}

Result<json> configure(State& state, const std::vector<Binding>& bindings, const std::string& window) {
    if (state.ended) return fail("the application is shutting down");
    state.keys->release_all();
    state.window = window;
    if (!state.keys->available())
        return json{{"available", false},
                    {"reason", "Global shortcuts are unavailable on Wayland sessions"},
                    {"bindings", json::object()}};
    json out = json::object();
    for (const auto& [action, accelerator] : bindings) {
        if (accelerator.empty()) {
            out[action] = {{"accelerator", ""}, {"grabbed", false}, {"error", nullptr}};
            continue;
        }
        const auto grab = state.keys->grab(accelerator, [&state, action] {
            if (state.bridge) (void)state.bridge->emit(kPressedEvent, bridge::EventTarget{}, {{"action", action}});
        });
        out[action] = grab_result(accelerator, grab);
    }
    return json{{"available", true}, {"reason", nullptr}, {"bindings", std::move(out)}};
}

}  // namespace

app::Service shortcuts(std::unique_ptr<platform::GlobalKeys> keys) {
    auto state = std::make_shared<State>();
    state->keys = std::move(keys);
    bridge::CommandGroup g;
    g["configure"] = [state](const bridge::Invocation& inv) -> Result<json> {
        auto bindings = bridge::arg_with<std::vector<Binding>>(inv, "bindings", read_bindings);
        if (!bindings) return fail(bindings.error());
        auto done = inv.bridge.main().invoke([state, bindings = std::move(*bindings), window = inv.caller.window] {
            return configure(*state, bindings, window);
        });
        try {
            return done.get();
        } catch (const std::future_error&) {  // the main loop has ended
            return fail("the application is shutting down");
        }
    };
    return {
        .name = "shortcuts",
        .setup = [state](const json&, bridge::Bridge& bridge) -> Status {
            state->bridge = &bridge;
            return {};
        },
        // Grabs outlive neither the document's window nor the application: another program may want the keys.
        .on_event =
            [state](const app::AppEvent& e) {
                const bool window_gone = e.kind == app::AppEvent::Kind::WindowDestroyed && e.window == state->window;
                if (e.kind == app::AppEvent::Kind::Exit) state->ended = true;
                if (window_gone || state->ended) state->keys->release_all();
            },
        .commands = std::pair{std::string("shortcuts"), std::move(g)},
    };
}

}  // namespace quor::services
