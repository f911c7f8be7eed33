#include "support/http.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "https_server.hpp"

using namespace quor;
using namespace std::chrono_literals;

namespace {

// Sent as the client's user agent and later checked byte for byte among the headers the server
// recorded.
constexpr const char* USER_AGENT = "quor-test/1.0";

// Gives an empty string on success, so a single EXPECT_EQ against an expected message also fails
// when the call wrongly succeeds; no expected message in these tests is empty.
template <class T>
std::string error_of(const Result<T>& result) {
    return result ? std::string() : result.error();
}

// Returns an AssertionResult so a failure prints both the whole text and the prefix; used where
// libcurl appends details after a fixed opening.
testing::AssertionResult starts_with(const std::string& text, std::string_view prefix) {
    if (text.starts_with(prefix)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "`" << text << "` does not start with `" << prefix << "`";
}

// Matches names exactly and case-sensitively; tests add the counts for several spellings to prove
// a header went out once, whatever its case.
int count_named(const http::Headers& headers, std::string_view name) {
    int n = 0;
    for (const auto& [key, value] : headers) n += key == name;
    return n;
}

class HttpClient : public testing::Test {
protected:
    // A fresh client on every call, trusting only this fixture's authority file.
    http::Client client() const {
        return http::Client({.user_agent = USER_AGENT, .ca_file = authority.ca_file(), .fetcher = QUOR_TEST_FETCHER});
    }

    // Declared before identity, so members are built in this order and issue_localhost() runs on a
    // finished authority.
    test::Authority authority;
    test::Identity identity = authority.issue_localhost();
};

}  // namespace

// The second name holds every non-alphanumeric token character plus digits and letters. Values may
// be empty and may hold a tab or bytes above 0x7F, but names may not. CR, LF, NUL and DEL in a
// value are refused, and that message names the header, not the value.
TEST(HttpHeaders, NamesMustBeTokensAndValuesFreeOfControlCharacters) {
    const struct {
        std::string name;
        std::string value;
        const char* error;  // null: accepted
    } cases[] = {
        {"x-token", "abc", nullptr},
        {"!#$%&'*+-.^_`|~09AZaz", "", nullptr},
        {"x-tab", "a\tb", nullptr},
        {"x-obs", "caf\xC3\xA9", nullptr},
        {"x y", "1", "invalid HTTP header name `x y`"},
        {"", "1", "invalid HTTP header name ``"},
        {"x:y", "1", "invalid HTTP header name `x:y`"},
        {"caf\xC3\xA9", "1", "invalid HTTP header name `caf\xC3\xA9`"},
        {"x-crlf", "a\r\ninjected: 1", "invalid HTTP header value for `x-crlf`"},
        {"x-lf", "a\nb", "invalid HTTP header value for `x-lf`"},
        {"x-nul", std::string("a\0b", 3), "invalid HTTP header value for `x-nul`"},
        {"x-del", "a\x7F", "invalid HTTP header value for `x-del`"},
    };
    for (const auto& c : cases) {
        // check_header returns a Result, so an accepted case is simply truthy.
        const auto ok = http::check_header(c.name, c.value);
        if (c.error)
            EXPECT_EQ(error_of(ok), c.error) << c.name;
        else
            EXPECT_TRUE(ok) << c.name;
    }
}

TEST(HttpHeaders, LaterHeaderReplacesEarlierOfSameName) {
    // Names match case-insensitively. The later value wins, but the pair keeps the first one's
    // position and spelling: "Accept" stays first and carries "b".
    const auto merged = http::merge_headers({{"Accept", "a"}, {"x-one", "1"}, {"ACCEPT", "b"}});
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, (http::Headers{{"Accept", "b"}, {"x-one", "1"}}));
    // Lookup is case-insensitive too, and gives nullopt, not an empty string, for an absent name.
    EXPECT_EQ(http::find_header(*merged, "accept"), "b");
    EXPECT_EQ(http::find_header(*merged, "x-two"), std::nullopt);

    // One bad name fails the whole merge, and the error names that header even though a valid one
    // came before it.
    EXPECT_EQ(error_of(http::merge_headers({{"x-one", "1"}, {"bad name", "2"}})),
              "invalid HTTP header name `bad name`");
}

TEST(HttpHeaders, ContentLengthIsDigitsWithOptionalPlus) {
    // Named so that the rejected cases in the table read as plain "none".
    constexpr auto none = std::optional<std::uint64_t>();
    const struct {
        const char* value;
        // nullopt means the value is refused as a Content-Length.
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"+42", 42},
        {"007", 7},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", none},
        {"", none},
        {"+", none},
        {"++1", none},
        {"-1", none},
        {"4 2", none},
        {"0x10", none},
        {"4\xC2\xB2", none},
    };
    // The boundary pair shows overflow handling: 18446744073709551615 is the uint64 maximum and is
    // kept, while one more is refused rather than wrapped. Leading zeros and a single '+' are
    // allowed; a minus sign, an inner space, hex, a doubled '+' and non-ASCII bytes after a digit
    // are not.
    for (const auto& c : cases) EXPECT_EQ(http::parse_content_length(c.value), c.length) << c.value;
}

TEST(HttpHeaders, ReasonPhrases) {
    EXPECT_EQ(http::reason_phrase(200), "OK");
    EXPECT_EQ(http::reason_phrase(404), "Not Found");
    EXPECT_EQ(http::reason_phrase(500), "Internal Server Error");
    // A status in range with no known phrase yields an empty phrase, not an error.
    EXPECT_EQ(http::reason_phrase(599), "");
}

TEST_F(HttpClient, ReadsWholeBodyWithTheFinalResponsesHeaders) {
    // The 302 sends the client on to /manifest, so the server sees two requests in total.
    test::HttpsServer server(identity, [](const test::ReceivedRequest& r) {
        if (r.target == "/start")
            return test::Reply{.status = 302, .headers = {{"location", "/manifest"}}, .parts = {"moved"}};
        return test::Reply{.headers = {{"x-extra", "yes"}}, .parts = {R"({"version":"1.0.0"})"}};
    });
    const auto response = client().get({.url = server.url("/start")});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"version":"1.0.0"})");
    // 19 is the byte length of the JSON body, as announced by the content-length header the test
    // server sends.
    EXPECT_EQ(response->content_length, 19u);
    EXPECT_EQ(http::find_header(response->headers, "x-extra"), "yes");
    // Only the final response's headers survive: the redirect's location header does not leak into
    // the result.
    EXPECT_EQ(http::find_header(response->headers, "location"), std::nullopt);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpClient, StreamsChunksWithKnownAndUnknownLength) {
    // Runs the same body once with a content-length and once with chunked framing.
    for (const bool chunked : {false, true}) {
        test::HttpsServer server(identity, [&](const test::ReceivedRequest&) {
            // The 100 ms pause between parts makes the two parts arrive as separate callbacks,
            // which the EXPECT_GE below relies on.
            return test::Reply{.parts = {"hello ", "world"}, .chunked = chunked, .pause = 100ms};
        });
        std::vector<std::string> chunks;
        std::vector<std::optional<std::uint64_t>> lengths;
        const auto response =
            client().stream({.url = server.url("/archive")}, [&](std::string_view chunk, auto length) {
                chunks.emplace_back(chunk);
                lengths.push_back(length);
                return true;
            });
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, 200);
        // A streamed body goes only to the handler, so the Response's own body stays empty.
        EXPECT_EQ(response->body, "");
        EXPECT_GE(chunks.size(), 2u) << "chunked " << chunked;
        std::string whole;
        for (const auto& c : chunks) whole += c;
        EXPECT_EQ(whole, "hello world");
        // With a content-length every callback gets 11, the length of "hello world"; with chunked
        // framing no total is known, so each callback gets nullopt.
        const auto expected = chunked ? std::nullopt : std::optional<std::uint64_t>(11);
        for (const auto& length : lengths) EXPECT_EQ(length, expected) << "chunked " << chunked;
    }
}

// A non-2xx status is still a successful Response, not an error. Through stream(), only the 200
// body reaches the handler; the 204, 404 and 500 bodies land in response->body instead. get()
// always fills body.
TEST_F(HttpClient, StatusesAreResponsesAndOnlySuccessBodiesStream) {
    const struct {
        int status;
        const char* body;
        bool streamed;
    } cases[] = {{204, "", false}, {404, "missing", false}, {500, "boom", false}, {200, "fine", true}};
    for (const auto& c : cases) {
        test::HttpsServer server(identity, [&](const test::ReceivedRequest&) {
            // The 204 reply has no parts, and the server sends no content-length for a 204.
            return c.status == 204 ? test::Reply{.status = 204} : test::Reply{.status = c.status, .parts = {c.body}};
        });
        const auto whole = client().get({.url = server.url("/x")});
        ASSERT_TRUE(whole) << whole.error();
        EXPECT_EQ(whole->status, c.status);
        EXPECT_EQ(whole->body, c.body);

        std::string streamed;
        const auto response = client().stream({.url = server.url("/x")}, [&](std::string_view chunk, auto) {
            streamed += chunk;
            return true;
        });
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(streamed, c.streamed ? c.body : "") << c.status;
        EXPECT_EQ(response->body, c.streamed ? "" : c.body) << c.status;
    }
}

TEST_F(HttpClient, HandlerCanAbortTheTransfer) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) {
        // Three parts with pauses between them, so the abort after the first part comes while the
        // rest are still unsent.
        return test::Reply{.parts = {"one", "two", "three"}, .pause = 50ms};
    });
    int calls = 0;
    const auto response = client().stream({.url = server.url("/archive")}, [&](std::string_view, auto) {
        ++calls;
        // Returning false stops the transfer at the first chunk; the call then fails with
        // libcurl's write-failure message.
        return false;
    });
    ASSERT_FALSE(response);
    EXPECT_TRUE(starts_with(response.error(), "Failed writing received data"));
    EXPECT_EQ(calls, 1);
    // The download helper was stopped and reaped with the transfer, not left running or as a zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD, rather than 0, shows the process has no child left at all; 0 would mean a child
    // still running.
    EXPECT_EQ(errno, ECHILD);
}

// Both failures come from the helper process, not from the network: the server is up and never
// involved.
TEST_F(HttpClient, HelperThatCannotRunOrStopsEarlyIsAFailure) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) { return test::Reply{.parts = {"ok"}}; });
    const struct {
        std::string fetcher;
        std::string error;
    } cases[] = {
        {"/nonexistent/quorprompter-fetch",
         "cannot start the download helper /nonexistent/quorprompter-fetch: No such file or directory"},
        // Reads nothing, answers nothing.
        {"/bin/true", "the download helper stopped before the transfer ended"},
    };
    for (const auto& c : cases) {
        // Built directly rather than through client() so that each case can name its own fetcher.
        const http::Client client({.user_agent = USER_AGENT, .ca_file = authority.ca_file(), .fetcher = c.fetcher});
        EXPECT_EQ(error_of(client.get({.url = server.url("/")})), c.error);
    }
}

TEST_F(HttpClient, TransferFailuresCarryLibcurlsMessage) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) { return test::Reply{.parts = {"ok"}}; });
    // Holds a bound but unlistened port for the whole test, so connecting to it is refused.
    const test::ClosedPort closed;
    const auto closed_url = "127.0.0.1:" + std::to_string(closed.port());
    const struct {
        std::string url;
        std::optional<std::string> proxy;
        const char* error;
    } cases[] = {
        {"https://" + closed_url + "/", std::nullopt, "Couldn't connect to server"},
        {server.url("/"), "http://" + closed_url, "Couldn't connect to server"},
        {"ftp://" + closed_url + "/", std::nullopt, "Unsupported protocol"},
        {"file:///etc/hostname", std::nullopt, "Unsupported protocol"},
    };
    for (const auto& c : cases) {
        // The proxy case aims at the live HTTPS server but routes through the closed port.
        const auto response = client().get({.url = c.url, .proxy = c.proxy});
        ASSERT_FALSE(response) << c.url;
        EXPECT_TRUE(starts_with(response.error(), c.error)) << c.url;
    }
    // The proxy case above failed at the proxy: the server itself never saw a request.
    EXPECT_TRUE(server.requests().empty());
}

// 11 requests are the first one plus the ten redirects followed; the eleventh redirect is then
// refused. A redirect to another scheme fails before any new connection, so the server sees only
// the first request.
TEST_F(HttpClient, RedirectsStopAfterTenAndStayOnHttps) {
    const struct {
        const char* location;
        const char* error;
        std::size_t requests;
    } cases[] = {
        {"/loop", "Number of redirects hit maximum amount: Maximum (10) redirects followed", 11},
        {"ftp://127.0.0.1/file", "Unsupported protocol", 1},
        {"file:///etc/hostname", "Unsupported protocol", 1},
        // What started on https never goes on in the clear (nothing listens there: the refusal comes first).
        {"http://127.0.0.1:9/manifest", "Unsupported protocol", 1},
    };
    for (const auto& c : cases) {
        test::HttpsServer server(identity, [&](const test::ReceivedRequest&) {
            return test::Reply{.status = 302, .headers = {{"location", c.location}}};
        });
        // Every case starts at /loop; only where the server's location header points differs.
        const auto response = client().get({.url = server.url("/loop")});
        ASSERT_FALSE(response) << c.location;
        EXPECT_TRUE(starts_with(response.error(), c.error));
        EXPECT_EQ(server.requests().size(), c.requests) << c.location;
    }
}

// The first 5 bytes arrive at once, then the server pauses 10 s before the rest. The 300 ms limit
// must cut the transfer during the body, and the error must report 5 of 10 bytes. Destroying the
// server wakes its pause, so the test itself does not last 10 s.
TEST_F(HttpClient, TimeLimitCoversTheBody) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) {
        return test::Reply{.parts = {"12345", "67890"}, .pause = 10s};
    });
    const auto start = std::chrono::steady_clock::now();
    const auto response = client().get({.url = server.url("/slow"), .timeout = 300ms});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(response);
    EXPECT_TRUE(starts_with(response.error(), "Timeout was reached"));
    EXPECT_NE(response.error().find("5 out of 10 bytes received"), std::string::npos) << response.error();
    // 2 s leaves slack over the 300 ms limit while still proving the client did not wait out the
    // pause.
    EXPECT_LT(elapsed, 2s);
}

TEST_F(HttpClient, SendsAcceptUserAgentAndMergedHeaders) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) { return test::Reply{.status = 204}; });
    // "X-Token" replaces "x-token", so only the value "2" reaches the wire; the given accept value
    // is also expected to be the only Accept line sent.
    const auto headers = http::merge_headers(
        {{"accept", "application/json"}, {"x-token", "1"}, {"X-Token", "2"}, {"x-empty", ""}, {"x-blank", "  "}});
    ASSERT_TRUE(headers);
    ASSERT_TRUE(client().get({.url = server.url("/check"), .headers = *headers}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& wire = requests[0].headers;
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/check");
    EXPECT_EQ(http::find_header(wire, "accept"), "application/json");
    // Summing both spellings proves exactly one Accept line was sent, so the given value replaced
    // any default rather than joining it.
    EXPECT_EQ(count_named(wire, "accept") + count_named(wire, "Accept"), 1);
    EXPECT_EQ(http::find_header(wire, "user-agent"), USER_AGENT);
    EXPECT_EQ(http::find_header(wire, "x-token"), "2");
    EXPECT_EQ(count_named(wire, "x-token") + count_named(wire, "X-Token"), 1);
    // The test server trims leading blanks from values, so empty and all-blank values both read
    // back as empty; the point is that each header arrived at all.
    EXPECT_EQ(http::find_header(wire, "x-empty"), "");
    EXPECT_EQ(http::find_header(wire, "x-blank"), "");
}

// Validation happens before any connection, so the server records no request. In the second case a
// valid header comes before the bad one, and the request is still refused.
TEST_F(HttpClient, RefusesInvalidHeadersBeforeConnecting) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) { return test::Reply{.status = 204}; });
    const struct {
        http::Headers headers;
        const char* error;
    } cases[] = {
        {{{"x y", "1"}}, "invalid HTTP header name `x y`"},
        {{{"x-ok", "1"}, {"x-split", "a\r\ninjected: 1"}}, "invalid HTTP header value for `x-split`"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(client().get({.url = server.url("/"), .headers = c.headers})), c.error);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, RefusesCertificateOutsideTheTrustedAuthorities) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) { return test::Reply{.status = 204}; });
    const test::Authority other;
    // An unrelated authority's file and an empty ca_file are both expected to fail verification.
    for (const std::string& ca_file : {other.ca_file(), std::string()}) {
        const http::Client client({.user_agent = USER_AGENT, .ca_file = ca_file, .fetcher = QUOR_TEST_FETCHER});
        const auto response = client.get({.url = server.url("/")});
        ASSERT_FALSE(response) << ca_file;
        EXPECT_TRUE(starts_with(response.error(), "SSL peer certificate or SSH remote key was not OK"));
    }
    // A failed handshake never reaches the server's request record, which is only written after a
    // full request head.
    EXPECT_TRUE(server.requests().empty());
    // The same server succeeds with the right authority, so the failures above came from trust
    // alone.
    EXPECT_TRUE(client().get({.url = server.url("/")}));
}

TEST_F(HttpClient, RequestsRunOnSeveralThreadsAtOnce) {
    // The server echoes each request's target, so every thread can tell its own answer apart.
    test::HttpsServer server(identity, [](const test::ReceivedRequest& r) { return test::Reply{.parts = {r.target}}; });
    std::vector<std::string> bodies(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        threads.emplace_back([&, i] {
            const auto response = client().get({.url = server.url("/" + std::to_string(i))});
            // On failure the error text is stored instead, so a mismatch below shows why it
            // failed.
            bodies[i] = response ? response->body : response.error();
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(bodies[i], "/" + std::to_string(i));
}

namespace {

// The most memory this process held at once since the last reset_peak_memory(), in bytes.
std::size_t peak_memory() {
    // The VmHWM line is in kB; substr(6) drops the label, and stoul skips the padding and stops at
    // " kB". The result is 0 if the line is missing.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// Same parsing as peak_memory, but reads the current resident set (VmRSS).
std::size_t current_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

void reset_peak_memory() {
    // On Linux, writing 5 to clear_refs resets the peak resident set to the current one, so the
    // next VmHWM reading covers only what follows.
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

TEST_F(HttpClient, HostileAnswersStayBounded) {
    // 1 << 20 = 1,048,576 bytes; with repeat 64 the server sends 64 MiB while holding only this
    // one string.
    const std::string megabyte(1 << 20, 'x');
    const struct {
        const char* name;
        test::Reply reply;
        long status;
        std::size_t body;                   // bytes kept
        std::optional<std::string> header;  // x-odd, byte for byte
    } cases[] = {
        {"64 MB error body", {.status = 404, .parts = {megabyte}, .repeat = 64}, 404, 4096, std::nullopt},
        {"short error body", {.status = 500, .parts = {"boom"}}, 500, 4, std::nullopt},
        {"header bytes that are not UTF-8",
         {.headers = {{"x-odd", "caf\xe9 \xff\x80"}}, .parts = {"ok"}},
         200,
         2,
         "caf\xe9 \xff\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda captures c by reference; each server is destroyed at the end of its loop
        // pass, before c changes.
        test::HttpsServer server(identity, [&](const test::ReceivedRequest&) { return c.reply; });
        reset_peak_memory();
        const std::size_t before = current_memory();
        const auto response = client().get({.url = server.url("/x")});
        ASSERT_TRUE(response) << response.error();
        // 8u << 20 is 8 MiB: far below the 64 MiB sent, so the body cannot have been buffered
        // whole.
        EXPECT_LT(peak_memory() - before, 8u << 20);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body.size(), c.body);
        if (c.header) {
            EXPECT_EQ(http::find_header(response->headers, "x-odd"), c.header);
        }
    }
}

TEST_F(HttpClient, AFrameLongerThanTheBoundIsRefusedUnread) {
    // A helper announcing a 4 GiB head.
    const std::string helper = ::testing::TempDir() + "quor-bad-fetcher";
    // The script swallows its input, writes its fixed bytes and then sleeps, so the client has to
    // refuse on the announced size alone, without waiting for or allocating the frame. The script
    // makes no connection, so the URL below is never fetched.
    std::ofstream(helper) << "#!/bin/sh\ncat >/dev/null\nprintf 'H\\377\\377\\377\\377'\nsleep 5\n";
    // Owner read, write and execute, so the client can start the script.
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    const http::Client client({.user_agent = USER_AGENT, .ca_file = authority.ca_file(), .fetcher = helper});
    reset_peak_memory();
    const std::size_t before = current_memory();
    EXPECT_EQ(error_of(client.get({.url = "https://127.0.0.1:9/"})),
              "the download helper sent an answer the app cannot read");
    // The same 8 MiB bound shows the announced size was never allocated.
    EXPECT_LT(peak_memory() - before, 8u << 20);
}
