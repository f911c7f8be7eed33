#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"
#include "platform/desktop_shortcuts.hpp"
#include "platform/global_keys.hpp"
#include "services/services.hpp"

namespace quor::services {

namespace {

using nlohmann::json;

constexpr const char* kPressedEvent = "shortcuts://pressed";
constexpr const char* kChangedEvent = "shortcuts://changed";
constexpr std::array<const char*, 4> kActions = {"pause", "faster", "slower", "stop"};

// What the desktop binds where it binds the shortcuts itself: the document's defaults, which the user changes in the
// desktop's own settings there.
const std::vector<platform::DesktopShortcuts::Action>& desktop_actions() {
    static const std::vector<platform::DesktopShortcuts::Action> actions = {
        {"pause", "Pause or resume the scrolling", "<Control><Alt><Shift>space"},
        {"faster", "Scroll faster", "<Control><Alt><Shift>equal"},
        {"slower", "Scroll slower", "<Control><Alt><Shift>minus"},
        {"stop", "Stop the scrolling", "<Control><Alt><Shift>x"},
    };
    return actions;
}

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
struct ShortcutsState {
    std::unique_ptr<platform::GlobalKeys> keys;
    std::unique_ptr<platform::DesktopShortcuts> desktop;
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

void emit_pressed(ShortcutsState& state, const std::string& action) {
    if (state.bridge) (void)state.bridge->emit(kPressedEvent, bridge::EventTarget{}, {{"action", action}});
}

// Which way the shortcuts reach the app: "x11" key grabs, the desktop "portal", or "gnome-actions", the app's
// actions that the user binds to commands in the desktop's settings.
json route(const ShortcutsState& state) {
    if (state.keys->available()) return {{"route", "x11"}, {"reason", nullptr}};
    if (state.desktop->portal()) {
        json triggers = json::object();
        for (const auto& [id, trigger] : state.desktop->triggers()) triggers[id] = trigger;
        return {{"route", "portal"},
                {"reason", "The desktop holds these shortcuts: change them in its own shortcut settings"},
                {"triggers", std::move(triggers)}};
    }
    json commands = json::object();
    for (const char* action : kActions) commands[action] = state.desktop->command(action);
    return {{"route", "gnome-actions"},
            {"reason", "Add each command below in Settings → Keyboard → Custom Shortcuts, with the keys you like"},
            {"commands", std::move(commands)}};
}

Result<json> configure(ShortcutsState& state, const std::vector<Binding>& bindings, const std::string& window) {
    if (state.ended) return fail("the application is shutting down");
    state.keys->release_all();
    state.window = window;
    json out = route(state);
    if (!state.keys->available()) {
        out["available"] = false;
        out["bindings"] = json::object();
        return out;
    }
    json grabs = json::object();
    for (const auto& [action, accelerator] : bindings) {
        if (accelerator.empty()) {
            grabs[action] = {{"accelerator", ""}, {"grabbed", false}, {"error", nullptr}};
            continue;
        }
        const auto grab = state.keys->grab(accelerator, [&state, action] { emit_pressed(state, action); });
        grabs[action] = grab_result(accelerator, grab);
    }
    out["available"] = true;
    out["bindings"] = std::move(grabs);
    return out;
}

// The application is on the session bus now, where the desktop's shortcuts reach it.
void start_desktop(const std::shared_ptr<ShortcutsState>& state) {
    std::weak_ptr<ShortcutsState> weak = state;
    state->desktop->start(desktop_actions(), {.pressed =
                                                  [weak](const std::string& action) {
                                                      if (auto s = weak.lock(); s && !s->ended)
                                                          emit_pressed(*s, action);
                                                  },
                                              .changed =
                                                  [weak] {
                                                      auto s = weak.lock();
                                                      if (s && s->bridge && !s->ended)
                                                          (void)s->bridge->emit(kChangedEvent, bridge::EventTarget{},
                                                                                route(*s));
                                                  }});
}

}  // namespace

app::Service shortcuts(std::unique_ptr<platform::GlobalKeys> keys,
                       std::unique_ptr<platform::DesktopShortcuts> desktop) {
    auto state = std::make_shared<ShortcutsState>();
    state->keys = std::move(keys);
    state->desktop = std::move(desktop);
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
                if (e.kind == app::AppEvent::Kind::Ready) start_desktop(state);
                if (e.kind == app::AppEvent::Kind::Exit) state->ended = true;
                if (window_gone || state->ended) state->keys->release_all();
            },
        .commands = std::pair{std::string("shortcuts"), std::move(g)},
    };
}

}  // namespace quor::services
