/*
 * Drives bridge::Bridge through handle(), run_callback(), emit() and page_unloaded() with fake
 * desktop and main-thread objects. It pins down the exact refusal texts, the window and event
 * commands, the per-webview batching of callback scripts, the thread each command group runs on,
 * batched messages, channels, resource tables and the main-window capability. A message is a JSON
 * object with cmd, callback and error ids, payload and invokeKey. Answers come back through the
 * reply function given to handle() or as scripts recorded on the fake window. Tests built on
 * QueuedMainThread run posted work only when they call turn(), and the number of turns they need
 * is part of what they check.
 */
#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <set>
#include <thread>

#include "bridge/channel.hpp"
#include "bridge/core_commands.hpp"
#include "fakes.hpp"
#include "window/commands.hpp"

using namespace quor;
using nlohmann::json;
using quor::test::FakeDesktop;
using quor::test::InlineMainThread;

namespace {

// One reply as the bridge hands it over: ok is false for every refusal, and payload then holds the
// refusal text as a JSON string.
struct Answer {
    bool ok;
    json payload;
};

// Fixture with one bridge under the main-window capability and the window, event and resources
// groups added; calls go in as the local main page unless a test names another caller.
class BridgeTest : public ::testing::Test {
protected:
    InlineMainThread main;
    FakeDesktop desktop;
    TaskPool pool{2};
    // Declared after main, desktop and pool because members are built in declaration order and the
    // bridge is constructed from all three.
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};
    // The local page of window main; RejectionTexts shows the ACL refusing the same call with the
    // right key once the origin is Remote or the labels are other.
    bridge::Caller document{"main", "main", bridge::Origin::Local};

    // Only these three groups are added, so commands the capability allows but no group provides
    // (tray.new, deep_link.get_current) come back as not found.
    BridgeTest() {
        bridge.add_group("window", window::commands());
        bridge.add_group("event", bridge::event_commands());
        bridge.add_group("resources", bridge::resource_commands());
    }

    // Sends one message with callback id 1 and error id 2; an empty key leaves invokeKey out
    // altogether, which the bridge refuses as an invalid key just as it refuses a wrong one.
    Answer call(const std::string& cmd, json args, const bridge::Caller& caller, std::optional<std::string> key) {
        json message = {{"cmd", cmd}, {"callback", 1}, {"error", 2}, {"payload", std::move(args)}};
        if (key) message["invokeKey"] = *key;
        std::promise<Answer> answer;
        int answers = 0;
        // Counts replies so a second reply is caught; a second set_value on the same promise would
        // also throw std::future_error.
        bridge.handle(caller, message, [&](bool ok, json payload) {
            ++answers;
            answer.set_value({ok, std::move(payload)});
        });
        // Blocks until the reply arrives, which keeps answer and answers alive for a reply made on
        // another thread.
        auto result = answer.get_future().get();
        EXPECT_EQ(answers, 1);
        return result;
    }
    // The common case: the fixture's page and the bridge's current key.
    Answer call(const std::string& cmd, json args = json::object()) {
        return call(cmd, std::move(args), document, bridge.invoke_key());
    }
};

}  // namespace

// Each case pins the exact text the page would see, and together they fix the order of checks: the
// invoke key first, then the ACL (deep_link.register is refused though no deep_link group is
// added), then command lookup, then argument parsing, then the command's own failure (window not
// found).
TEST_F(BridgeTest, RejectionTexts) {
    const bridge::Caller remote{"main", "main", bridge::Origin::Remote};
    const bridge::Caller other_window{"other", "other", bridge::Origin::Local};
    const std::string key = bridge.invoke_key();
    // Argument errors name the argument and the command without its group, then give the parser's
    // reason.
    const std::string prefix = "invalid args `label` for command `set_focus`: ";
    const struct {
        std::string cmd;
        json args;
        bridge::Caller caller;
        std::optional<std::string> key;
        std::string text;
    } cases[] = {
        {"window.set_focus", {{"label", "main"}}, document, std::nullopt, "invalid invoke key"},
        {"window.set_focus", {{"label", "main"}}, document, "0123", "invalid invoke key"},
        {"window.set_always_on_bottom",
         {{"label", "main"}, {"value", true}},
         document,
         key,
         "Command window.set_always_on_bottom not allowed by ACL"},
        {"window.set_focus", {{"label", "main"}}, remote, key, "Command window.set_focus not allowed by ACL"},
        {"window.set_focus", {{"label", "main"}}, other_window, key, "Command window.set_focus not allowed by ACL"},
        {"deep_link.register", {}, document, key, "Command deep_link.register not allowed by ACL"},
        {"tray.new", {}, document, key, "Command tray.new not found"},
        {"deep_link.get_current", {}, document, key, "Command deep_link.get_current not found"},
        {"window.set_focus", json::object(), document, key, prefix + "command set_focus missing required key label"},
        {"window.set_focus",
         {{"label", 5}},
         document,
         key,
         prefix + "[json.exception.type_error.302] type must be string, but is number"},
        {"window.set_focus", {{"label", "nope"}}, document, key, "window not found"},
        {"window.set_size",
         {{"label", "main"}, {"value", {{"Logical", {{"width", "wide"}}}}}},
         document,
         key,
         "invalid args `value` for command `set_size`: expected numbers `width` and `height`"},
        {"event.listen",
         {{"event", "bad name!"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
         document,
         key,
         "only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name!"},
        {"event.emit",
         {{"event", "a.b"}},
         document,
         key,
         "only alphanumeric, '-', '/', ':', '_' permitted for event names: a.b"},
        {"resources.close", {{"rid", 42}}, document, key, "The resource id 42 is invalid."},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.cmd, c.args, c.caller, c.key);
        EXPECT_FALSE(answer.ok) << c.cmd;
        EXPECT_EQ(answer.payload, json(c.text)) << c.cmd;
    }
    EXPECT_FALSE(desktop.main.focused);  // no rejected call reached the window
}

TEST_F(BridgeTest, WindowCommands) {
    auto r = call("window.set_focus", {{"label", "main"}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.payload, nullptr);
    EXPECT_TRUE(desktop.main.focused);

    // At scale 2 a Logical size is multiplied into physical pixels and a Physical one divided:
    // 500x300 logical reads back as 1000x600 from inner_size, and 800x400 physical leaves the
    // fake's stored width at 400.
    desktop.main.scale = 2;
    EXPECT_TRUE(
        call("window.set_size", {{"label", "main"}, {"value", {{"Logical", {{"width", 500}, {"height", 300}}}}}}).ok);
    EXPECT_EQ(call("window.inner_size", {{"label", "main"}}).payload, json({{"width", 1000}, {"height", 600}}));
    EXPECT_TRUE(
        call("window.set_size", {{"label", "main"}, {"value", {{"Physical", {{"width", 800}, {"height", 400}}}}}}).ok);
    EXPECT_DOUBLE_EQ(desktop.main.size.width, 400);
    // A fractional logical position is kept as given, without rounding.
    EXPECT_TRUE(call("window.set_position", {{"label", "main"}, {"value", {{"Logical", {{"x", 10.5}, {"y", 0}}}}}}).ok);
    EXPECT_DOUBLE_EQ(desktop.main.position.x, 10.5);
    EXPECT_EQ(call("window.scale_factor", {{"label", "main"}}).payload, json(2.0));
    // current_monitor succeeds with JSON null rather than a refusal.
    EXPECT_EQ(call("window.current_monitor").payload, nullptr);
}

// listen answers with an unsigned listener id; each emit to a matching listener becomes one script
// that calls the page's handler id with an event object carrying the event name, that listener id
// and the payload.
TEST_F(BridgeTest, ListenThenEmitDeliversEventObject) {
    auto id = call("event.listen", {{"event", "deep-link://new-url"}, {"target", {{"kind", "Any"}}}, {"handler", 77}});
    ASSERT_TRUE(id.ok);
    ASSERT_TRUE(id.payload.is_number_unsigned());
    ASSERT_TRUE(bridge.emit("deep-link://new-url", {}, json::array({"quorprompter://x?text=hi"})));
    ASSERT_EQ(desktop.main.scripts.size(), 1u);
    // nlohmann::json objects keep their keys sorted, so dumping the same object here yields byte
    // for byte the text the bridge built.
    const std::string expected =
        "window.__HOST_INTERNALS__.runCallback(77, " +
        json({{"event", "deep-link://new-url"}, {"id", id.payload}, {"payload", {"quorprompter://x?text=hi"}}}).dump() +
        ");";
    EXPECT_EQ(desktop.main.scripts[0], expected);

    EXPECT_TRUE(call("event.unlisten", {{"event", "deep-link://new-url"}, {"eventId", id.payload}}).ok);
    // emit still reports success when nobody listens; the unchanged script count shows the removed
    // listener got nothing.
    ASSERT_TRUE(bridge.emit("deep-link://new-url", {}, json::array()));
    EXPECT_EQ(desktop.main.scripts.size(), 1u);

    // A reload drops the page's listeners.
    call("event.listen", {{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
    bridge.page_unloaded("main");
    EXPECT_EQ(bridge.events().size(), 0u);
}

namespace {

// Holds posted work until the test turns the loop.
class QueuedMainThread : public platform::MainThread {
public:
    // posted is filled from worker and pool threads, so every access goes through this mutex.
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    bool post(std::function<void()> fn) override {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(fn));
        return true;
    }
    // Never claims the caller is on the loop's thread; in these tests main-thread work is seen to
    // run only inside turn().
    bool is_current() const override { return false; }
    // Takes the whole queue under the lock and runs it unlocked, so work posted while running
    // waits for the next turn instead of deadlocking on the mutex; returns how many functions ran,
    // e.g. 2 when two webviews each posted one evaluation.
    size_t turn() {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex);
            work.swap(posted);
        }
        for (auto& fn : work) fn();
        return work.size();
    }
};

}  // namespace

// Four threads queue 50 callbacks each for the main webview before the loop runs; the bridge must
// fold them into one script per webview and keep each thread's own order, though the threads may
// interleave.
TEST(BridgeScripts, CallbacksQueuedBeforeTheLoopRunsReachThePageAsOneScriptEachOnceInOrder) {
    QueuedMainThread main;
    FakeDesktop desktop;
    TaskPool pool{2};
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};

    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 50; ++n) bridge.run_callback("main", t, json{{"n", n}});
        });
    for (auto& t : threads) t.join();
    bridge.run_callback("gone", 9, json{{"n", 0}});  // a webview without a window: dropped, and not mixed in
    EXPECT_EQ(main.turn(), 2u);                      // one evaluation per webview, not one per callback

    ASSERT_EQ(desktop.main.scripts.size(), 1u);
    // Matches each runCallback(id, {"n":k}) call in the script; group 1 is the sending thread's
    // id, group 2 its counter.
    const std::regex call(R"(window\.__HOST_INTERNALS__\.runCallback\((\d+), \{"n":(\d+)\}\);)");
    // next[t] is the n that thread t's next callback must carry: 0, 1, and so on up to 49.
    std::vector<int> next(4, 0);
    int calls = 0;
    for (auto it = std::sregex_iterator(desktop.main.scripts[0].begin(), desktop.main.scripts[0].end(), call);
         it != std::sregex_iterator(); ++it, ++calls) {
        const int t = std::stoi((*it)[1]);
        ASSERT_LT(t, 4);
        EXPECT_EQ(std::stoi((*it)[2]), next[t]++) << "callback " << t;
    }
    // 4 threads x 50 callbacks = 200, so none were lost or doubled.
    EXPECT_EQ(calls, 200);

    // Once evaluated, the next callback starts a new script.
    bridge.run_callback("main", 5, json{{"n", 7}});
    EXPECT_EQ(main.turn(), 1u);
    ASSERT_EQ(desktop.main.scripts.size(), 2u);
    EXPECT_EQ(desktop.main.scripts[1], R"(window.__HOST_INTERNALS__.runCallback(5, {"n":7});)");
    // Shuts the pool down while the bridge and the fakes it was given are still alive.
    pool.shutdown();
}

// window is added to run on the main thread and event with the default; each probe answers whether
// it ran on this test thread, the one that turns the loop. window.inner_size must wait for turn()
// and answer true, while event.emit answers without any turn and false, so it ran elsewhere.
TEST(BridgeThreads, GroupsRunWhereTheyWereAddedAndAnswerOnce) {
    QueuedMainThread main;
    FakeDesktop desktop;
    TaskPool pool{2};
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};
    // Each command answers with whether it ran on the thread that turns the main loop (this one).
    const auto here = std::this_thread::get_id();
    // The bool converts to a JSON boolean result.
    const bridge::Command where = [here](const bridge::Invocation&) -> Result<json> {
        return std::this_thread::get_id() == here;
    };
    const bridge::CommandGroup probe{{"inner_size", where}, {"emit", where}};
    bridge.add_group("window", probe, bridge::Bridge::Runs::main_thread);
    bridge.add_group("event", probe);
    const bridge::Caller document{"main", "main", bridge::Origin::Local};

    for (const auto& [cmd, on_main] : {std::pair{"window.inner_size", true}, std::pair{"event.emit", false}}) {
        std::promise<json> answer;
        int answers = 0;
        // This message carries no callback or error ids; the reply still comes through the
        // function given to handle().
        bridge.handle(document, {{"cmd", cmd}, {"invokeKey", bridge.invoke_key()}}, [&](bool ok, json payload) {
            EXPECT_TRUE(ok);
            // Only the first reply fulfils the promise, so a duplicate shows up as answers == 2
            // instead of a promise exception.
            if (++answers == 1) answer.set_value(payload);
        });
        auto result = answer.get_future();
        if (on_main) {
            // Queued for the loop, never run inside the page's message.
            EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
            EXPECT_EQ(main.turn(), 1u);
        }
        EXPECT_EQ(result.get(), json(on_main)) << cmd;
        EXPECT_EQ(answers, 1);
    }
    pool.shutdown();
}

// A message with a batch list is acknowledged at once with {true, null}; its calls run on the main
// thread because window is added with Runs::main_thread, and their answers reach the page together
// as one script.
TEST(BridgeBatch, EachCallIsAnsweredThroughItsOwnCallbacksAndNeverInAnotherDocument) {
    QueuedMainThread main;
    FakeDesktop desktop;
    TaskPool pool{2};
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};
    const bridge::CommandGroup probe{
        {"inner_size", [](const bridge::Invocation&) -> Result<json> { return json{{"width", 1}}; }},
        {"minimize", [](const bridge::Invocation&) -> Result<json> { return fail("no window manager"); }},
    };
    bridge.add_group("window", probe, bridge::Bridge::Runs::main_thread);
    const bridge::Caller document{"main", "main", bridge::Origin::Local};
    const auto key = bridge.invoke_key();
    // Builds one batch entry; every entry carries its own callback id, error id and key, checked
    // apart from the message's key.
    const auto call = [&](const char* cmd, json callback, json error, std::string with_key) {
        return json{{"cmd", cmd}, {"callback", callback}, {"error", error}, {"invokeKey", with_key}};
    };
    // Returns only the replies made before handle() returns, meaning the acknowledgement or a
    // refusal of the whole message; call results reach the page as scripts.
    const auto send = [&](json batch, std::string envelope_key) {
        std::vector<std::pair<bool, json>> replies;
        bridge.handle(document, {{"batch", std::move(batch)}, {"invokeKey", envelope_key}},
                      [&](bool ok, json payload) { replies.emplace_back(ok, std::move(payload)); });
        return replies;
    };

    // The message itself is acknowledged at once; the answers follow as one script, each as soon as it is known (a
    // refusal before a command's result). Calls without the key or without callback ids the page could be answered
    // on are not run.
    EXPECT_EQ(send(json::array({call("window.inner_size", 11, 12, key), call("window.minimize", 21, 22, key),
                                call("window.nothing", 31, 32, key), call("window.inner_size", 41, 42, "wrong"),
                                call("window.inner_size", -1, 52, key), call("window.inner_size", 61, 4294967296, key)}),
                   key),
              (std::vector<std::pair<bool, json>>{{true, nullptr}}));
    // Traced: 31/32 is refused by the ACL at once, so 32 leads the script; 11 gets inner_size's
    // result and 22 minimize's failure from this turn; 41/42 (wrong key), -1/52 (negative callback
    // id) and 61/4294967296 (error id past 32 bits) are neither run nor answered.
    main.turn();  // the commands
    // The commands queued their answers during the first turn, so a second turn is needed to
    // evaluate them.
    main.turn();  // their answers
    ASSERT_EQ(desktop.main.scripts.size(), 1u);
    EXPECT_EQ(desktop.main.scripts[0],
              R"(window.__HOST_INTERNALS__.runCallback(32, "Command window.nothing not allowed by ACL");)"
              R"(window.__HOST_INTERNALS__.runCallback(11, {"width":1});)"
              R"(window.__HOST_INTERNALS__.runCallback(22, "no window manager");)");

    // A wrong key on the message runs none of its calls; neither is a batch that is not a list.
    EXPECT_EQ(send(json::array({call("window.inner_size", 11, 12, key)}), "wrong"),
              (std::vector<std::pair<bool, json>>{{false, "invalid invoke key"}}));
    // A batch that is an object and not a list is refused too.
    EXPECT_EQ(send(json::object(), key)[0].first, false);
    // Neither refused message posted any work.
    EXPECT_EQ(main.turn(), 0u);

    // Answers still on their way when the page loads another document are dropped, not run there.
    send(json::array({call("window.inner_size", 71, 72, key), call("window.inner_size", 81, 82, key)}), key);
    // Runs both commands, which queue their answers.
    main.turn();
    // The page unloads before the answers are evaluated, so the next turn has to drop them.
    bridge.page_unloaded("main");
    main.turn();
    EXPECT_EQ(desktop.main.scripts.size(), 1u);
    pool.shutdown();
}

// A channel argument "__CHANNEL__:99" names callback id 99; each send becomes one script carrying
// a running index and the message, and releasing the channel sends a final end record with the
// next index.
TEST_F(BridgeTest, ChannelNumbersMessagesAndEnds) {
    const json args = {{"onEvent", "__CHANNEL__:99"}};
    // The Invocation is built directly, so no key or ACL check applies; argument errors quote its
    // short name, download.
    const bridge::Invocation inv{document, "updater.download", "download", args, bridge, {}};
    {
        // The channel lives only in this block; leaving it has sent the end record, the third
        // script.
        auto channel = bridge::Channel::from_arg(inv, "onEvent");
        ASSERT_TRUE(channel);
        (*channel)->send({{"event", "Started"}});
        (*channel)->send({{"event", "Finished"}});
    }
    ASSERT_EQ(desktop.main.scripts.size(), 3u);
    EXPECT_NE(desktop.main.scripts[0].find("runCallback(99, {\"index\":0,\"message\":{\"event\":\"Started\"}})"),
              std::string::npos);
    EXPECT_NE(desktop.main.scripts[1].find("{\"index\":1,"), std::string::npos);
    // Keys dump sorted, so end comes before index.
    EXPECT_NE(desktop.main.scripts[2].find("{\"end\":true,\"index\":2}"), std::string::npos);

    // A non-numeric id after the prefix is an argument error in the usual invalid-args form.
    const json bad = {{"onEvent", "__CHANNEL__:x"}};
    auto err = bridge::Channel::from_arg({document, "updater.download", "download", bad, bridge, {}}, "onEvent");
    ASSERT_FALSE(err);
    EXPECT_TRUE(err.error().starts_with("invalid args `onEvent` for command `download`: ")) << err.error();
}

// Each table.add hands out a new id: 2000 adds yield 2000 distinct ids, each close calls the
// resource's close() once and removes it, and a second close or a get of a closed id fails.
TEST(Resources, IdsAreUniqueAndReleased) {
    struct Tracked : bridge::Resource {
        int* closed;
        explicit Tracked(int* c) : closed(c) {}
        void close() override { ++*closed; }
    };
    bridge::ResourceTable table;
    int closed = 0;
    std::set<std::uint32_t> ids;
    for (int i = 0; i < 2000; ++i) ids.insert(table.add(std::make_shared<Tracked>(&closed)));
    EXPECT_EQ(ids.size(), 2000u);
    for (auto id : ids) EXPECT_TRUE(table.close(id));
    EXPECT_EQ(closed, 2000);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.close(*ids.begin()));
    EXPECT_EQ(table.get(*ids.begin()).error(), "The resource id " + std::to_string(*ids.begin()) + " is invalid.");

    // Webview, then window, then application.
    bridge::Resources all;
    const auto in_app = all.app().add(std::make_shared<Tracked>(&closed));
    const auto in_window = all.window("main")->add(std::make_shared<Tracked>(&closed));
    // One close call with the same labels reaches objects in the window table and the app table
    // alike; once closed, the app object cannot be closed again.
    EXPECT_TRUE(all.close("main", "main", in_window));
    EXPECT_TRUE(all.close("main", "main", in_app));
    EXPECT_FALSE(all.close("main", "main", in_app));
    const auto in_webview = all.webview("main")->add(std::make_shared<Tracked>(&closed));
    all.drop_webview("main");  // the webview went away: its objects are closed with it
    // 2000 from the first table plus the window, app and webview objects gives 2003.
    EXPECT_EQ(closed, 2003);
    EXPECT_EQ(all.close("main", "main", in_webview).error(),
              "The resource id " + std::to_string(in_webview) + " is invalid.");
}

// Counts the commands the capability allows per group, and checks LabelPattern: * matches any run
// including none, ? exactly one character, and the pattern must cover the whole label (main does
// not match main2).
TEST(Capability, GroupCountsAndPatterns) {
    const auto cap = bridge::main_window_capability();
    const std::pair<const char*, size_t> counts[] = {
        {"window", 35}, {"event", 4}, {"deep_link", 1}, {"permissions", 12}, {"updater", 4}, {"app", 7},
        {"webview", 4}, {"path", 8},  {"image", 5},     {"menu", 22},        {"tray", 11},   {"resources", 1}};
    for (const auto& [group, n] : counts) EXPECT_EQ(cap.commands_in(group).size(), n) << group;
    EXPECT_TRUE(bridge::LabelPattern("ma*").matches("main"));
    EXPECT_TRUE(bridge::LabelPattern("m?in").matches("main"));
    EXPECT_FALSE(bridge::LabelPattern("main").matches("main2"));
    EXPECT_TRUE(bridge::LabelPattern("*").matches(""));
}

// Integer arguments are taken only as JSON integers in range; the JSON library alone would convert the rest.
TEST_F(BridgeTest, IntegerArgumentsAreCheckedForTypeAndRange) {
    // A real listener, so the final checks can show that bad ids neither removed it nor added
    // another.
    const auto id = call("event.listen", {{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
    ASSERT_TRUE(id.ok);
    // The found part of each message is the argument's JSON text: true, -1, 1.9, a string in
    // quotes, null.
    const std::string unlisten =
        "invalid args `eventId` for command `unlisten`: expected an unsigned 32-bit integer, found ";
    const std::string close = "invalid args `rid` for command `close`: expected an unsigned 32-bit integer, found ";
    const std::string listen =
        "invalid args `handler` for command `listen`: expected an unsigned 32-bit integer, found ";
    // Each case breaks a different rule: wrong JSON type, negative, fractional, above 4294967295,
    // or a numeric string.
    const struct {
        const char* cmd;
        json args;
        std::string error;
    } cases[] = {
        {"event.unlisten", {{"event", "x"}, {"eventId", true}}, unlisten + "true"},
        {"event.unlisten", {{"event", "x"}, {"eventId", -1}}, unlisten + "-1"},
        {"event.unlisten", {{"event", "x"}, {"eventId", 1.9}}, unlisten + "1.9"},
        {"event.unlisten", {{"event", "x"}, {"eventId", 1099511627776LL}}, unlisten + "1099511627776"},
        {"event.unlisten", {{"event", "x"}, {"eventId", "1"}}, unlisten + "\"1\""},
        {"resources.close", {{"rid", 1.9}}, close + "1.9"},
        {"resources.close", {{"rid", 4294967296LL}}, close + "4294967296"},
        {"resources.close", {{"rid", nullptr}}, close + "null"},
        {"event.listen", {{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", -7}}, listen + "-7"},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.cmd, c.args);
        EXPECT_FALSE(answer.ok) << c.args;
        EXPECT_EQ(answer.payload, json(c.error));
    }
    EXPECT_EQ(bridge.events().size(), 1u);  // nothing was removed or added by a bad id
    EXPECT_TRUE(call("event.unlisten", {{"event", "x"}, {"eventId", id.payload}}).ok);
    // 4294967295, the largest unsigned 32-bit value, is accepted as a handler id.
    EXPECT_TRUE(call("event.listen", {{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", 4294967295LL}}).ok);
}

// A command that takes over its answer and then fails still answers the page, once.
TEST_F(BridgeTest, DeferredCommandThatThrowsStillAnswers) {
    // Registered as deep_link.get_current, a name the capability allows, so the call reaches this
    // command.
    bridge::CommandGroup g;
    g["get_current"] = [](const bridge::Invocation& inv) -> Result<json> {
        // defer() takes over the answer; the throw that follows must still produce exactly one
        // reply carrying the exception's text, which call() checks.
        auto reply = inv.defer();
        throw std::runtime_error("broken after deferring");
    };
    bridge.add_group("deep_link", std::move(g));
    const auto answer = call("deep_link.get_current");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, json("broken after deferring"));
}
