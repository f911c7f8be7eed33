/*
 * Drives the shortcuts service through a real bridge with two fakes: one for X11-style key grabs
 * and one for a desktop that binds shortcuts itself. Both fakes work on shared state that the
 * fixture also holds. A test can therefore switch availability or the portal flag between calls
 * and read back what is grabbed. Commands go through bridge.handle and wait on a promise for the
 * reply. Presses are simulated by calling the stored grab callbacks or the desktop's hooks, and
 * the events they cause are read as scripts sent to the fake desktop's main window.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "bridge/bridge.hpp"
#include "bridge/core_commands.hpp"
#include "fakes.hpp"
#include "platform/desktop_shortcuts.hpp"
#include "platform/global_keys.hpp"
#include "services/services.hpp"

using namespace quor;
using nlohmann::json;

namespace {

// A desktop whose grabs are a map: some combinations belong to another program, some don't parse.
class FakeGlobalKeys : public platform::GlobalKeys {
public:
    // The state lives outside the fake because the fake itself is moved into the service; the test
    // keeps the other shared_ptr to it.
    struct Shared {
        bool available = true;
        std::map<std::string, std::function<void()>> held;  // what we grabbed, by accelerator
        int releases = 0;
    };
    explicit FakeGlobalKeys(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

    bool available() override { return s_->available; }
    // The checks run in order. One fixed accelerator stands for a key that doesn't parse and
    // another for a key owned by another program. Then a key that is already held reports
    // Duplicate. Only in the remaining case is the callback stored.
    Grab grab(const std::string& accelerator, std::function<void()> pressed) override {
        if (accelerator == "<Control>") return Grab::Invalid;
        if (accelerator == "<Alt>Tab") return Grab::Taken;
        if (s_->held.contains(accelerator)) return Grab::Duplicate;
        s_->held[accelerator] = std::move(pressed);
        return Grab::Grabbed;
    }
    // Drops every stored callback at once, so no earlier press handler stays reachable.
    void release_all() override {
        s_->held.clear();
        ++s_->releases;
    }

private:
    std::shared_ptr<Shared> s_;
};

// A desktop that binds the shortcuts itself: its presses and changes are driven by the test.
class FakeDesktopShortcuts : public platform::DesktopShortcuts {
public:
    // Keeps whatever start received, hooks included, so the test can later call hooks.pressed and
    // hooks.changed as the desktop would.
    struct Shared {
        bool portal = false;
        std::map<std::string, std::string> triggers;
        std::vector<Action> started;  // what start() was given
        Hooks hooks;
    };
    explicit FakeDesktopShortcuts(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

    void start(std::vector<Action> actions, Hooks hooks) override {
        s_->started = std::move(actions);
        s_->hooks = std::move(hooks);
    }
    bool portal() const override { return s_->portal; }
    std::map<std::string, std::string> triggers() const override { return s_->triggers; }
    // Builds a fixed command line from the action id; the answer for an unavailable session lists
    // one per action.
    std::string command(const std::string& id) const override { return "gapplication action com.example " + id; }

private:
    std::shared_ptr<Shared> s_;
};

// bound, refused and bindings build the per-action answer objects and the argument configure
// takes, always with the four actions pause, faster, slower and stop.
json bound(const char* accelerator) {
    return {{"accelerator", accelerator}, {"grabbed", true}, {"error", nullptr}};
}
json refused(const char* accelerator, const char* error) {
    // A null error appears for an empty accelerator, which is refused without a reason.
    return {{"accelerator", accelerator}, {"grabbed", false}, {"error", error ? json(error) : json(nullptr)}};
}
json bindings(const char* pause, const char* faster, const char* slower, const char* stop) {
    return {{"pause", pause}, {"faster", faster}, {"slower", slower}, {"stop", stop}};
}

}  // namespace

class ShortcutsService : public ::testing::Test {
protected:
    test::InlineMainThread main;
    test::FakeDesktop desktop;
    TaskPool pool{2};
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};
    // Members are initialised in declaration order, so keys and desk exist before service is built
    // from fakes that share them.
    std::shared_ptr<FakeGlobalKeys::Shared> keys = std::make_shared<FakeGlobalKeys::Shared>();
    std::shared_ptr<FakeDesktopShortcuts::Shared> desk = std::make_shared<FakeDesktopShortcuts::Shared>();
    app::Service service =
        services::shortcuts(std::make_unique<FakeGlobalKeys>(keys), std::make_unique<FakeDesktopShortcuts>(desk));

    // The event group is added for the event.listen calls. setup then runs once per test with a
    // null first argument and must report success.
    ShortcutsService() {
        bridge.add_group("event", bridge::event_commands());
        bridge.add_group(service.commands->first, service.commands->second);
        EXPECT_TRUE(service.setup(nullptr, bridge));
    }

    // Sends one command as window main from the given origin, with the bridge's invoke key, and
    // blocks on the promise until the reply callback has run.
    std::pair<bool, json> call(const std::string& cmd, json args, bridge::Origin origin = bridge::Origin::Local) {
        std::promise<std::pair<bool, json>> answer;
        bridge.handle({"main", "main", origin},
                      {{"cmd", cmd}, {"invokeKey", bridge.invoke_key()}, {"payload", std::move(args)}},
                      [&](bool ok, json payload) {
                          answer.set_value({ok, std::move(payload)});
                      });
        return answer.get_future().get();
    }
    std::pair<bool, json> configure(json b) { return call("shortcuts.configure", {{"bindings", std::move(b)}}); }
};

// While grabs are available, a valid call always answers per action with route x11. The fake's
// Taken, Invalid and Duplicate results become the three refusal texts. A malformed argument fails
// the whole call with one message, prefixed by the argument and command names.
TEST_F(ShortcutsService, AnswersPerActionAndRejectsMalformedBindings) {
    const std::string prefix = "invalid args `bindings` for command `configure`: ";
    const struct {
        json args;
        json answer;        // when accepted: the per-action bindings
        std::string error;  // when rejected
    } cases[] = {
        {{{"bindings", bindings("<Control><Alt><Shift>space", "<Control><Alt><Shift>Up", "<Control><Alt><Shift>Down",
                                "<Control><Alt><Shift>End")}},
         {{"pause", bound("<Control><Alt><Shift>space")},
          {"faster", bound("<Control><Alt><Shift>Up")},
          {"slower", bound("<Control><Alt><Shift>Down")},
          {"stop", bound("<Control><Alt><Shift>End")}},
         ""},
        // Unbound, taken by another program, not a key, and the same key twice: each action answers for itself.
        {{{"bindings", bindings("", "<Alt>Tab", "<Control>", "<Super>F9")}},
         {{"pause", refused("", nullptr)},
          {"faster", refused("<Alt>Tab", "Taken by another program")},
          {"slower", refused("<Control>", "Not a valid shortcut")},
          {"stop", bound("<Super>F9")}},
         ""},
        {{{"bindings", bindings("F8", "F9", "F8", "")}},
         {{"pause", bound("F8")},
          {"faster", bound("F9")},
          {"slower", refused("F8", "Used by another action")},
          {"stop", refused("", nullptr)}},
         ""},
        {json::object(), nullptr,
         "invalid args `bindings` for command `configure`: command configure missing required key bindings"},
        {{{"bindings", "F8"}}, nullptr, prefix + "expected an object of shortcuts, found \"F8\""},
        {{{"bindings", {{"pause", "F8"}, {"faster", "F9"}, {"slower", "F10"}}}},
         nullptr,
         prefix + "missing field `stop`"},
        {{{"bindings", {{"pause", "F8"}, {"faster", "F9"}, {"slower", "F10"}, {"stop", "F11"}, {"rewind", "F12"}}}},
         nullptr,
         prefix + "unknown field `rewind`, expected one of `pause`, `faster`, `slower`, `stop`"},
        {{{"bindings", {{"pause", nullptr}, {"faster", "F9"}, {"slower", "F10"}, {"stop", "F11"}}}},
         nullptr,
         prefix + "`pause` must be a string, found null"},
        {{{"bindings", {{"pause", "F8"}, {"faster", 120}, {"slower", "F10"}, {"stop", "F11"}}}},
         nullptr,
         prefix + "`faster` must be a string, found 120"},
    };
    for (const auto& c : cases) {
        // The fake's held map is emptied directly, so each case starts with no keys held.
        keys->held.clear();
        const auto [ok, payload] = call("shortcuts.configure", c.args);
        if (c.error.empty()) {
            ASSERT_TRUE(ok) << c.args << ": " << payload;
            EXPECT_EQ(payload,
                      (json{{"available", true}, {"route", "x11"}, {"reason", nullptr}, {"bindings", c.answer}}))
                << c.args;
        } else {
            EXPECT_EQ(std::pair(ok, payload), std::pair(false, json(c.error))) << c.args;
        }
    }
}

TEST_F(ShortcutsService, ReconfiguringReleasesTheOldGrabsFirst) {
    ASSERT_TRUE(configure(bindings("F8", "F9", "F10", "F11")).first);
    // The new set reuses one key for another action: it must not read as taken by ourselves.
    const auto [ok, answer] = configure(bindings("F11", "", "", "F12"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(answer["bindings"]["pause"], bound("F11"));
    EXPECT_EQ(answer["bindings"]["stop"], bound("F12"));
    // std::map iterates in key order, so the list compares as sorted. Only F11 and F12 remain,
    // which shows F8 to F10 were released.
    std::vector<std::string> held;
    for (const auto& [accelerator, _] : keys->held) held.push_back(accelerator);
    EXPECT_EQ(held, (std::vector<std::string>{"F11", "F12"}));
}

// Where grabs don't reach other programs, the answer names the desktop's way instead, and nothing is grabbed.
TEST_F(ShortcutsService, UnavailableSessionGrabsNothingAndNamesTheDesktopsRoute) {
    // The gnome-actions answer lists the fake's command line for each action.
    const json commands = {{"pause", "gapplication action com.example pause"},
                           {"faster", "gapplication action com.example faster"},
                           {"slower", "gapplication action com.example slower"},
                           {"stop", "gapplication action com.example stop"}};
    const struct {
        bool portal;
        json answer;
    } cases[] = {
        {false,
         {{"available", false},
          {"route", "gnome-actions"},
          {"reason", "Add each command below in Settings → Keyboard → Custom Shortcuts, with the keys you like"},
          {"commands", commands},
          {"bindings", json::object()}}},
        {true,
         {{"available", false},
          {"route", "portal"},
          {"reason", "The desktop holds these shortcuts: change them in its own shortcut settings"},
          {"triggers", {{"pause", "Ctrl+Alt+P"}}},
          {"bindings", json::object()}}},
    };
    desk->triggers = {{"pause", "Ctrl+Alt+P"}};
    // Each case first grabs while grabs are available, so there is something to drop, then turns
    // grabs off. The answer's route follows the portal flag, and the earlier grabs must be gone.
    for (const auto& c : cases) {
        keys->available = true;
        ASSERT_TRUE(configure(bindings("F8", "F9", "F10", "F11")).first);
        keys->available = false;
        desk->portal = c.portal;
        EXPECT_EQ(configure(bindings("F8", "F9", "F10", "F11")), std::pair(true, c.answer));
        EXPECT_TRUE(keys->held.empty());
    }
}

// The desktop's shortcuts start once the app is ready, with our four actions and the document's defaults; each
// press reaches the page as the X11 grab's does, and a change of the desktop's triggers is announced.
TEST_F(ShortcutsService, DesktopShortcutsStartAtReadyAndReachTheListeners) {
    // Nothing has started after construction and setup. Only the Ready event hands the four
    // actions, with their preferred keys, to the desktop.
    EXPECT_TRUE(desk->started.empty());
    service.on_event({app::AppEvent::Kind::Ready, {}, {}});
    std::vector<std::pair<std::string, std::string>> started;
    for (const auto& a : desk->started) started.emplace_back(a.id, a.preferred);
    EXPECT_EQ(started, (std::vector<std::pair<std::string, std::string>>{{"pause", "<Control><Alt><Shift>space"},
                                                                         {"faster", "<Control><Alt><Shift>equal"},
                                                                         {"slower", "<Control><Alt><Shift>minus"},
                                                                         {"stop", "<Control><Alt><Shift>x"}}));
    for (const char* event : {"shortcuts://pressed", "shortcuts://changed"})
        ASSERT_TRUE(call("event.listen", {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", 7}}).first);
    // With grabs off and the portal on, the changed event reports the portal route together with
    // the desktop's current triggers.
    keys->available = false;
    desk->portal = true;
    desk->triggers = {{"stop", "Meta+S"}};
    desk->hooks.pressed("stop");
    desk->hooks.changed();
    // Each event reaches the page as one script run in the fake desktop's main window, so one hook
    // call adds one script.
    ASSERT_EQ(desktop.main.scripts.size(), 2u);
    EXPECT_NE(desktop.main.scripts[0].find(R"("payload":{"action":"stop"})"), std::string::npos);
    EXPECT_NE(desktop.main.scripts[1].find(R"("route":"portal")"), std::string::npos);
    EXPECT_NE(desktop.main.scripts[1].find(R"("triggers":{"stop":"Meta+S"})"), std::string::npos);
    // Nothing reaches the page once the app ends.
    service.on_event({app::AppEvent::Kind::Exit, {}, {}});
    desk->hooks.pressed("pause");
    EXPECT_EQ(desktop.main.scripts.size(), 2u);
}

TEST_F(ShortcutsService, APressReachesListenersWithItsAction) {
    ASSERT_TRUE(
        call("event.listen", {{"event", "shortcuts://pressed"}, {"target", {{"kind", "Any"}}}, {"handler", 7}}).first);
    ASSERT_TRUE(configure(bindings("F8", "F9", "F10", "F11")).first);
    // Calling a stored callback stands in for a key press; the scripts come in the order of the
    // presses.
    keys->held.at("F10")();
    keys->held.at("F8")();
    ASSERT_EQ(desktop.main.scripts.size(), 2u);
    EXPECT_NE(desktop.main.scripts[0].find(R"("payload":{"action":"slower"})"), std::string::npos);
    EXPECT_NE(desktop.main.scripts[1].find(R"("payload":{"action":"pause"})"), std::string::npos);
}

TEST_F(ShortcutsService, GrabsGoWithTheDocumentsWindowAndWithTheApp) {
    using Kind = app::AppEvent::Kind;
    // Grabs are released only when the window named main is destroyed or the app exits. Another
    // window closing, or Ready, leaves them held.
    const struct {
        app::AppEvent event;
        bool released;
    } cases[] = {
        {{Kind::WindowDestroyed, {}, "other"}, false},
        {{Kind::Ready, {}, {}}, false},
        {{Kind::WindowDestroyed, {}, "main"}, true},
        {{Kind::Exit, {}, {}}, true},
    };
    for (const auto& c : cases) {
        // Each case grabs F8 again first, so the check sees only what that one event released.
        ASSERT_TRUE(configure(bindings("F8", "", "", "")).first);
        service.on_event(c.event);
        EXPECT_EQ(keys->held.empty(), c.released) << c.event.window << static_cast<int>(c.event.kind);
    }
    // A call still queued behind the end grabs nothing.
    EXPECT_EQ(configure(bindings("F8", "", "", "")), std::pair(false, json("the application is shutting down")));
    EXPECT_TRUE(keys->held.empty());
}

// A Remote origin is refused by the bridge's ACL with a fixed message, and no key ends up grabbed.
TEST_F(ShortcutsService, OnlyTheDocumentMayGrabKeys) {
    EXPECT_EQ(call("shortcuts.configure", {{"bindings", bindings("F8", "", "", "")}}, bridge::Origin::Remote),
              std::pair(false, json("Command shortcuts.configure not allowed by ACL")));
    EXPECT_TRUE(keys->held.empty());
}
