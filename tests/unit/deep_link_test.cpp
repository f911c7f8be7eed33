/*
 * Checks the deep-link pieces in three parts. read_config accepts or refuses configuration shapes
 * with exact messages. is_link and accepted_links decide which arguments or opened URLs are links
 * of the configured schemes, and link_text turns an argument into valid UTF-8 that parses the
 * same. The service fixture adds the event group and the service's own group, sets the service up
 * with one scheme, feeds it OpenedUrls events through on_event, and reads results back through
 * deep_link.get_current and the scripts the fake window records.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "bridge/bridge.hpp"
#include "bridge/core_commands.hpp"
#include "fakes.hpp"
#include "services/deep_link/config.hpp"
#include "services/deep_link/intake.hpp"
#include "services/services.hpp"

using namespace quor;
using nlohmann::json;

// Null and an empty object give no schemes; desktop may be one record or a list whose schemes are
// joined in order; unknown top-level keys such as future, and domains or mobile entries, are
// accepted. An unknown key in a record (colour), a wrong type or a non-object section is refused,
// and only a bad field inside a list element adds its reason after a colon.
TEST(DeepLinkConfig, AcceptedAndRefusedShapes) {
    const struct {
        json section;
        std::vector<std::string> schemes;  // when accepted
        const char* error;                 // when refused
    } cases[] = {
        {nullptr, {}, nullptr},
        {json::object(), {}, nullptr},
        {{{"desktop", {{"schemes", {"quorprompter"}}}}}, {"quorprompter"}, nullptr},
        {{{"desktop",
           json::array({{{"schemes", {"a"}}, {"name", "A"}}, {{"schemes", {"b", "c"}}, {"role", "Viewer"}}})}},
         {"a", "b", "c"},
         nullptr},
        {{{"desktop", {{"schemes", {"x"}}, {"domains", {"example.org"}}}}, {"future", 1}}, {"x"}, nullptr},
        {{{"desktop", {{"schemes", {"x"}}}}, {"mobile", json::array({{{"host", "example.org"}}})}}, {"x"}, nullptr},
        {{{"desktop", json::array()}}, {}, nullptr},
        {{{"desktop", {{"schemes", {"x"}}, {"colour", "red"}}}},
         {},
         "`desktop` must be a protocol record or a list of protocol records"},
        {{{"desktop", json::array({{{"schemes", {"x"}}}, {{"schemes", "y"}}})}},
         {},
         "`desktop` must be a protocol record or a list of protocol records: `schemes` must be a list of strings"},
        {{{"desktop", "quorprompter"}}, {}, "`desktop` must be a protocol record or a list of protocol records"},
        {{{"desktop", {{"name", 3}}}}, {}, "`desktop` must be a protocol record or a list of protocol records"},
        {{{"mobile", "x"}}, {}, "`mobile` must be a list of associated-domain records"},
        {json::array(), {}, "the deep-link configuration must be an object"},
    };
    // ASSERT stops at the first case with the wrong outcome, since r->schemes() or r.error() would
    // then not be valid to read; the streamed r.error() is evaluated only when the assertion
    // fails.
    for (const auto& c : cases) {
        const auto r = deep_link::read_config(c.section);
        if (c.error) {
            ASSERT_FALSE(r) << c.section;
            EXPECT_EQ(r.error(), c.error) << c.section;
        } else {
            ASSERT_TRUE(r) << c.section << ": " << r.error();
            EXPECT_EQ(r->schemes(), c.schemes) << c.section;
        }
    }
}

// Bridge with the event group and the deep-link service's own group, set up for the one scheme
// quorprompter; the page acts through call() and the app side through open().
class DeepLinkService : public ::testing::Test {
protected:
    test::InlineMainThread main;
    test::FakeDesktop desktop;
    TaskPool pool{2};
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};
    app::Service service = services::deep_link();

    DeepLinkService() {
        bridge.add_group("event", bridge::event_commands());
        // service.commands pairs the group name with its commands.
        bridge.add_group(service.commands->first, service.commands->second);
        // setup must succeed before any test runs.
        EXPECT_TRUE(service.setup({{"desktop", {{"schemes", {"quorprompter"}}}}}, bridge));
    }

    // The promise sits in a shared_ptr owned by the reply function, so the answer can arrive after
    // this function returns; the caller decides whether to wait and for how long.
    std::future<std::pair<bool, json>> call(const std::string& cmd, json args = json::object()) {
        auto answer = std::make_shared<std::promise<std::pair<bool, json>>>();
        bridge.handle({"main", "main", bridge::Origin::Local},
                      {{"cmd", cmd}, {"invokeKey", bridge.invoke_key()}, {"payload", std::move(args)}},
                      [answer](bool ok, json payload) {
                          answer->set_value({ok, std::move(payload)});
                      });
        return answer->get_future();
    }

    void open(std::vector<std::string> urls) {
        // Feeds the service an OpenedUrls event carrying these URLs.
        service.on_event({app::AppEvent::Kind::OpenedUrls, std::move(urls), {}});
    }
};

TEST_F(DeepLinkService, EmitsFirstThenKeepsTheLatestList) {
    bridge::Caller page{"main", "main", bridge::Origin::Local};
    std::promise<std::pair<bool, json>> listened;
    bridge.handle(page,
                  {{"cmd", "event.listen"},
                   {"invokeKey", bridge.invoke_key()},
                   {"payload", {{"event", "deep-link://new-url"}, {"target", {{"kind", "Any"}}}, {"handler", 9}}}},
                  [&](bool ok, json p) {
                      listened.set_value({ok, p});
                  });
    ASSERT_TRUE(listened.get_future().get().first);

    EXPECT_EQ(call("deep_link.get_current", {}).get(), std::pair(true, json(nullptr)));

    // While the page hears of a list, a reader still sees the one before: the event goes out before the list is
    // stored, and with the lock free (a reader that had to wait for it would time out here).
    std::vector<json> seen_during_emit;
    // Runs while each emitted script is evaluated: a get_current issued then must finish within
    // five seconds and see the list from before this open().
    desktop.main.on_script = [&](const std::string&) {
        auto current = call("deep_link.get_current");
        ASSERT_EQ(current.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        seen_during_emit.push_back(current.get().second);
    };
    open({"quorprompter://load?text=one", "quorprompter://load?text=two"});
    open({"quorprompter://load?text=three"});
    desktop.main.on_script = nullptr;

    ASSERT_EQ(desktop.main.scripts.size(), 2u);
    EXPECT_NE(
        desktop.main.scripts[0].find(R"("payload":["quorprompter://load?text=one","quorprompter://load?text=two"])"),
        std::string::npos);
    // First open: nothing stored yet, so null; second open: the first list.
    EXPECT_EQ(
        seen_during_emit,
        (std::vector<json>{nullptr, json::array({"quorprompter://load?text=one", "quorprompter://load?text=two"})}));
    for (int i = 0; i < 2; ++i)  // reading does not clear it
        EXPECT_EQ(call("deep_link.get_current").get(),
                  std::pair(true, json::array({"quorprompter://load?text=three"})));
}

// The document may not call them at all; a caller that may gets its argument read, then the refusal.
TEST_F(DeepLinkService, SchemeCommandsTakeTheirArgumentThenRefuse) {
    // Through the bridge each scheme command is refused by the ACL; called directly, with no key
    // or ACL check, it first reads protocol (missing or not a string gives an argument error) and
    // only then refuses with unsupported platform.
    const bridge::Caller caller{"main", "main", bridge::Origin::Local};
    for (const char* cmd : {"register", "unregister", "is_registered"}) {
        const std::string name = std::string("deep_link.") + cmd;
        EXPECT_EQ(call(name, {{"protocol", "quorprompter"}}).get(),
                  std::pair(false, json("Command " + name + " not allowed by ACL")));
        const auto direct = [&](const json& args) {
            // Calls the group's function itself with a hand-made Invocation.
            return service.commands->second.at(cmd)(bridge::Invocation{caller, name, cmd, args, bridge, {}});
        };
        EXPECT_EQ(direct({{"protocol", "quorprompter"}}).error(), "unsupported platform");
        EXPECT_EQ(direct(json::object()).error(), std::string("invalid args `protocol` for command `") + cmd +
                                                      "`: command " + cmd + " missing required key protocol");
        // rfind(prefix, 0) == 0 tests that the error starts with the argument-error prefix; the
        // parser's reason after it is not pinned.
        EXPECT_EQ(direct({{"protocol", 5}}).error().rfind("invalid args `protocol`", 0), 0u);
    }
}

// A link is a listed scheme, matched without regard to case, followed by a colon; a longer word
// starting with a scheme (quorprompterx), a missing colon, an empty scheme or another scheme does
// not count.
TEST(DeepLinkConfig, LinkArgumentsAreThoseOfOurSchemesInAnyCase) {
    const std::vector<std::string> schemes{"quorprompter", "quor-dev"};
    const std::pair<const char*, bool> cases[] = {
        {"quorprompter://open?text=Hi", true},
        {"QuorPrompter:open", true},
        {"quor-dev:x", true},
        {"quorprompter", false},
        {"https://example.org/", false},
        {"quorprompterx://open", false},
        {"--gapplication-service", false},
        {":quorprompter", false},
        {"", false},
    };
    for (const auto& [arg, link] : cases) EXPECT_EQ(deep_link::is_link(arg, schemes), link) << arg;
}

// A start that hands its link over sends link_text(arg); a first start parses arg itself. Both must import the same.
TEST(DeepLinkConfig, LinkTextIsValidUtf8AndParsesAsTheRawArgumentDoes) {
    const std::vector<std::string> schemes{"quorprompter"};
    const struct {
        std::string arg;
        std::string text;
    } cases[] = {
        {"quorprompter://load?text=Hello%20world", "quorprompter://load?text=Hello%20world"},
        {"quorprompter://load?text=caf\xC3\xA9", "quorprompter://load?text=caf\xC3\xA9"},
        {"quorprompter://load?text=cold\xFFstart", "quorprompter://load?text=cold\xEF\xBF\xBDstart"},
        {"quorprompter://x?text=a\xE2\x82z", "quorprompter://x?text=a\xEF\xBF\xBDz"},  // one for a cut sequence
        {"quorprompter://x?text=\xC0\xAF", "quorprompter://x?text=\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"quorprompter://x?text=\xED\xA0\x80", "quorprompter://x?text=\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    // Well-formed text, percent escapes included, passes unchanged; malformed bytes are replaced
    // so the result is valid UTF-8, and accepted_links must give the same links for the replaced
    // text as for the raw argument.
    for (const auto& c : cases) {
        EXPECT_EQ(deep_link::link_text(c.arg), c.text) << c.arg;
        EXPECT_EQ(deep_link::accepted_links({deep_link::link_text(c.arg)}, schemes),
                  deep_link::accepted_links({c.arg}, schemes))
            << c.arg;
    }
}

// accepted_links parses each URL and writes it back in the parser's form (lower-case scheme, a
// space escaped as %20). It keeps only the configured schemes, in the given order, and drops what
// does not parse; an empty list gives an empty list.
TEST(DeepLinkIntake, OnlyParsedLinksOfOurSchemesGetThrough) {
    const std::vector<std::string> schemes{"quorprompter"};
    const struct {
        std::vector<std::string> given;
        std::vector<std::string> taken;
    } cases[] = {
        {{"quorprompter://load?text=Hello%20world"}, {"quorprompter://load?text=Hello%20world"}},
        {{"QuorPrompter://load?text=a b"}, {"quorprompter://load?text=a%20b"}},  // written out by the parser
        {{"quorprompter:open?text=x", "https://example.org/", "file:///etc/passwd", "/home/me/script.txt"},
         {"quorprompter:open?text=x"}},
        {{"quorprompter://a?text=1", "quorprompter://b?text=2"},
         {"quorprompter://a?text=1", "quorprompter://b?text=2"}},
        {{"quorprompter://[::1", "http://[bad"}, {}},  // unparseable: dropped
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(deep_link::accepted_links(c.given, schemes), c.taken) << c.given.size();
}
