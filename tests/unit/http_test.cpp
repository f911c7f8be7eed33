#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include "https_server.hpp"
#include "support/http.hpp"

using namespace quor;
using namespace std::chrono_literals;

namespace {

constexpr const char* USER_AGENT = "quor-test/1.0";

template <class T>
std::string error_of(const Result<T>& result) {
    return result ? std::string() : result.error();
}

testing::AssertionResult starts_with(const std::string& text, std::string_view prefix) {
    if (text.starts_with(prefix)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "`" << text << "` does not start with `" << prefix << "`";
}

int count_named(const http::Headers& headers, std::string_view name) {
    int n = 0;
    for (const auto& [key, value] : headers) n += key == name;
    return n;
}

class HttpClient : public testing::Test {
protected:
    http::Client client() const {
        return http::Client({.user_agent = USER_AGENT, .ca_file = authority.ca_file(), .fetcher = QUOR_TEST_FETCHER});
    }

    test::Authority authority;
    test::Identity identity = authority.issue_localhost();
};

}  // namespace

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
        const auto ok = http::check_header(c.name, c.value);
        if (c.error)
            EXPECT_EQ(error_of(ok), c.error) << c.name;
        else
            EXPECT_TRUE(ok) << c.name;
    }
}

TEST(HttpHeaders, LaterHeaderReplacesEarlierOfSameName) {
    const auto merged = http::merge_headers({{"Accept", "a"}, {"x-one", "1"}, {"ACCEPT", "b"}});
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, (http::Headers{{"Accept", "b"}, {"x-one", "1"}}));
    EXPECT_EQ(http::find_header(*merged, "accept"), "b");
    EXPECT_EQ(http::find_header(*merged, "x-two"), std::nullopt);

    EXPECT_EQ(error_of(http::merge_headers({{"x-one", "1"}, {"bad name", "2"}})),
              "invalid HTTP header name `bad name`");
}

TEST(HttpHeaders, ContentLengthIsDigitsWithOptionalPlus) {
    constexpr auto none = std::optional<std::uint64_t>();
    const struct {
        const char* value;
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
    for (const auto& c : cases) EXPECT_EQ(http::parse_content_length(c.value), c.length) << c.value;
}

TEST(HttpHeaders, ReasonPhrases) {
    EXPECT_EQ(http::reason_phrase(200), "OK");
    EXPECT_EQ(http::reason_phrase(404), "Not Found");
    EXPECT_EQ(http::reason_phrase(500), "Internal Server Error");
    EXPECT_EQ(http::reason_phrase(599), "");
}

TEST_F(HttpClient, ReadsWholeBodyWithTheFinalResponsesHeaders) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest& r) {
        if (r.target == "/start") return test::Reply{.status = 302, .headers = {{"location", "/manifest"}}, .parts = {"moved"}};
        return test::Reply{.headers = {{"x-extra", "yes"}}, .parts = {R"({"version":"1.0.0"})"}};
    });
    const auto response = client().get({.url = server.url("/start")});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"version":"1.0.0"})");
    EXPECT_EQ(response->content_length, 19u);
    EXPECT_EQ(http::find_header(response->headers, "x-extra"), "yes");
    EXPECT_EQ(http::find_header(response->headers, "location"), std::nullopt);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpClient, StreamsChunksWithKnownAndUnknownLength) {
    for (const bool chunked : {false, true}) {
        test::HttpsServer server(identity, [&](const test::ReceivedRequest&) {
            return test::Reply{.parts = {"hello ", "world"}, .chunked = chunked, .pause = 100ms};
        });
        std::vector<std::string> chunks;
        std::vector<std::optional<std::uint64_t>> lengths;
        const auto response = client().stream({.url = server.url("/archive")}, [&](std::string_view chunk, auto length) {
            chunks.emplace_back(chunk);
            lengths.push_back(length);
            return true;
        });
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "");
        EXPECT_GE(chunks.size(), 2u) << "chunked " << chunked;
        std::string whole;
        for (const auto& c : chunks) whole += c;
        EXPECT_EQ(whole, "hello world");
        const auto expected = chunked ? std::nullopt : std::optional<std::uint64_t>(11);
        for (const auto& length : lengths) EXPECT_EQ(length, expected) << "chunked " << chunked;
    }
}

TEST_F(HttpClient, StatusesAreResponsesAndOnlySuccessBodiesStream) {
    const struct {
        int status;
        const char* body;
        bool streamed;
    } cases[] = {{204, "", false}, {404, "missing", false}, {500, "boom", false}, {200, "fine", true}};
    for (const auto& c : cases) {
        test::HttpsServer server(identity, [&](const test::ReceivedRequest&) {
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
        return test::Reply{.parts = {"one", "two", "three"}, .pause = 50ms};
    });
    int calls = 0;
    const auto response = client().stream({.url = server.url("/archive")}, [&](std::string_view, auto) {
        ++calls;
        return false;
    });
    ASSERT_FALSE(response);
    EXPECT_TRUE(starts_with(response.error(), "Failed writing received data"));
    EXPECT_EQ(calls, 1);
    // The download helper was stopped and reaped with the transfer, not left running or as a zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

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
        const http::Client client({.user_agent = USER_AGENT, .ca_file = authority.ca_file(), .fetcher = c.fetcher});
        EXPECT_EQ(error_of(client.get({.url = server.url("/")})), c.error);
    }
}

TEST_F(HttpClient, TransferFailuresCarryLibcurlsMessage) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) { return test::Reply{.parts = {"ok"}}; });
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
        const auto response = client().get({.url = c.url, .proxy = c.proxy});
        ASSERT_FALSE(response) << c.url;
        EXPECT_TRUE(starts_with(response.error(), c.error)) << c.url;
    }
    // The proxy case above failed at the proxy: the server itself never saw a request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, RedirectsStopAfterTenAndStayOnHttp) {
    const struct {
        const char* location;
        const char* error;
        std::size_t requests;
    } cases[] = {
        {"/loop", "Number of redirects hit maximum amount: Maximum (10) redirects followed", 11},
        {"ftp://127.0.0.1/file", "Unsupported protocol", 1},
        {"file:///etc/hostname", "Unsupported protocol", 1},
    };
    for (const auto& c : cases) {
        test::HttpsServer server(identity, [&](const test::ReceivedRequest&) {
            return test::Reply{.status = 302, .headers = {{"location", c.location}}};
        });
        const auto response = client().get({.url = server.url("/loop")});
        ASSERT_FALSE(response) << c.location;
        EXPECT_TRUE(starts_with(response.error(), c.error));
        EXPECT_EQ(server.requests().size(), c.requests) << c.location;
    }
}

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
    EXPECT_LT(elapsed, 2s);
}

TEST_F(HttpClient, SendsAcceptUserAgentAndMergedHeaders) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) { return test::Reply{.status = 204}; });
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
    EXPECT_EQ(count_named(wire, "accept") + count_named(wire, "Accept"), 1);
    EXPECT_EQ(http::find_header(wire, "user-agent"), USER_AGENT);
    EXPECT_EQ(http::find_header(wire, "x-token"), "2");
    EXPECT_EQ(count_named(wire, "x-token") + count_named(wire, "X-Token"), 1);
    EXPECT_EQ(http::find_header(wire, "x-empty"), "");
    EXPECT_EQ(http::find_header(wire, "x-blank"), "");
}

TEST_F(HttpClient, RefusesInvalidHeadersBeforeConnecting) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) { return test::Reply{.status = 204}; });
    const struct {
        http::Headers headers;
        const char* error;
    } cases[] = {
        {{{"x y", "1"}}, "invalid HTTP header name `x y`"},
        {{{"x-ok", "1"}, {"x-split", "a\r\ninjected: 1"}}, "invalid HTTP header value for `x-split`"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(client().get({.url = server.url("/"), .headers = c.headers})), c.error);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, RefusesCertificateOutsideTheTrustedAuthorities) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest&) { return test::Reply{.status = 204}; });
    const test::Authority other;
    for (const std::string& ca_file : {other.ca_file(), std::string()}) {
        const http::Client client({.user_agent = USER_AGENT, .ca_file = ca_file, .fetcher = QUOR_TEST_FETCHER});
        const auto response = client.get({.url = server.url("/")});
        ASSERT_FALSE(response) << ca_file;
        EXPECT_TRUE(starts_with(response.error(), "SSL peer certificate or SSH remote key was not OK"));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(client().get({.url = server.url("/")}));
}

TEST_F(HttpClient, RequestsRunOnSeveralThreadsAtOnce) {
    test::HttpsServer server(identity, [](const test::ReceivedRequest& r) { return test::Reply{.parts = {r.target}}; });
    std::vector<std::string> bodies(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        threads.emplace_back([&, i] {
            const auto response = client().get({.url = server.url("/" + std::to_string(i))});
            bodies[i] = response ? response->body : response.error();
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(bodies[i], "/" + std::to_string(i));
}
