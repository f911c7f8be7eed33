// Downloading a release's archive from a real HTTPS server (on 127.0.0.1, with a CA made by the test).
#include <gtest/gtest.h>

#include <map>

#include "https_server.hpp"
#include "minisign_fixture.hpp"
#include "services/updater/download.hpp"

using namespace quor;
using nlohmann::ordered_json;

namespace {

// Serves downloads whose signature and key come from the minisign fixture, so only the fixture's
// exact data bytes verify. messages collects every event the download emits, in order.
class UpdaterDownload : public testing::Test {
protected:
    const std::string data = test::minisign_fixture("data.txt");
    test::Authority authority;
    test::Identity identity = authority.issue_localhost();
    std::map<std::string, test::Reply> replies;  // by request path
    test::HttpsServer server{identity, [this](const test::ReceivedRequest& r) {
                                 const auto it = replies.find(r.target);
                                 return it != replies.end() ? it->second : test::Reply{404};
                             }};
    std::vector<ordered_json> messages;

    // The signature and the public key are given Base64-encoded, in the form a pending update
    // holds them.
    updater::PendingUpdate update(const std::string& path) {
        updater::PendingUpdate u;
        u.download_url = server.url(path);
        u.signature = test::base64(test::minisign_fixture("data.txt.minisig"));
        u.pubkey = test::base64(test::minisign_fixture("key.pub"));
        return u;
    }

    // Each call builds its own client trusting the test CA. The callback appends each event to
    // messages, which sent() then serialises.
    Result<updater::Archive> download(const updater::PendingUpdate& u, const updater::DownloadOptions& options = {}) {
        const http::Client client(
            {.user_agent = "quorprompter-updater/0.2.0", .ca_file = authority.ca_file(), .fetcher = QUOR_TEST_FETCHER});
        return updater::download(client, u, options, [this](ordered_json m) { messages.push_back(std::move(m)); });
    }

    // The messages as the page reads them, in order.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m.dump());
        return out;
    }
};

}  // namespace

TEST_F(UpdaterDownload, ProgressWithAndWithoutAnAnnouncedSize) {
    const std::string half = data.substr(0, 10), rest = data.substr(10);
    // The fourth field picks chunked transfer encoding and the fifth sets a 20 ms pause between
    // parts. With false, the server announces a length, which the Started event reports.
    replies["/sized"] = {200, {}, {half, rest}, false, std::chrono::milliseconds(20)};
    replies["/chunked"] = {200, {}, {half, rest}, true, std::chrono::milliseconds(20)};

    auto archive = download(update("/sized"));
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(std::string(archive->begin(), archive->end()), data);
    EXPECT_EQ(sent().front(), R"({"event":"Started","data":{"contentLength":)" + std::to_string(data.size()) + "}}");
    EXPECT_EQ(sent().back(), R"({"event":"Finished"})");
    std::size_t received = 0;
    // Progress events carry only the length of each chunk, and those lengths must add up to the
    // whole body.
    for (const auto& m : messages)
        if (m["event"] == "Progress") received += m["data"]["chunkLength"].get<std::size_t>();
    EXPECT_EQ(received, data.size());

    messages.clear();
    archive = download(update("/chunked"));
    ASSERT_TRUE(archive) << archive.error();
    // Without an announced length, Started carries null rather than a guess or zero.
    EXPECT_EQ(sent().front(), R"({"event":"Started","data":{"contentLength":null}})");
    // At least three messages arrive: Started, one or more Progress events, and Finished.
    EXPECT_GE(messages.size(), 3u);
}

TEST_F(UpdaterDownload, FailuresAndWhatTheyLeaveOnTheChannel) {
    replies["/tampered"] = {200, {}, {data + "!"}};
    replies["/empty"] = {200, {}, {}};
    replies["/gone"] = {410, {}, {"gone"}};
    // HTTP errors fail before Started, so nothing is sent. A tampered body goes through every
    // event and fails verification after Finished. An empty body sends only Finished, with no
    // Started or Progress.
    const struct {
        const char* path;
        std::string error;
        std::vector<std::string> events;
    } cases[] = {
        {"/missing", "`Download request failed with status: 404 Not Found`", {}},
        {"/gone", "`Download request failed with status: 410 Gone`", {}},
        {"/tampered", "The signature verification failed", {"Started", "Progress", "Finished"}},
        {"/empty", "The signature verification failed", {"Finished"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        messages.clear();
        auto archive = download(update(c.path));
        ASSERT_FALSE(archive);
        EXPECT_EQ(archive.error(), c.error);
        std::vector<std::string> events;
        for (const auto& m : messages) events.push_back(m["event"]);
        // The event names alone are compared, in order, so any extra or reordered message fails
        // the row.
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(UpdaterDownload, HeadersAndTimeOfOneDownload) {
    replies["/a"] = {200, {}, {data}};
    replies["/slow"] = {200, {}, {"x", "y"}, false, std::chrono::milliseconds(1000)};
    auto u = update("/a");
    u.headers = {{"authorization", "Bearer kept"}};

    // The update's own headers, with the archive's accept.
    ASSERT_TRUE(download(u));
    auto seen = server.requests().back().headers;
    // The update's own headers are sent together with the archive's default accept of
    // application/octet-stream.
    EXPECT_NE(std::ranges::find(seen, std::pair<std::string, std::string>{"authorization", "Bearer kept"}), seen.end());
    EXPECT_NE(std::ranges::find(seen, std::pair<std::string, std::string>{"accept", "application/octet-stream"}),
              seen.end());

    // Given headers replace them for this download, same-name pairs and the page's accept included.
    ASSERT_TRUE(download(u, {.headers = http::Headers{{"x-key", "1"}, {"x-key", "2"}, {"Accept", "*/*"}}}));
    seen = server.requests().back().headers;
    std::vector<std::string> names;
    for (const auto& [name, value] : seen)
        if (name == "x-key" || name == "authorization" || name == "Accept" || name == "accept")
            names.push_back(name + "=" + value);
    // Only the four names of interest are collected, so other headers the client adds do not
    // affect the comparison.
    EXPECT_EQ(names, (std::vector<std::string>{"x-key=1", "x-key=2", "Accept=*/*"}));

    // A time limit covers the body too.
    auto slow = download(update("/slow"), {.timeout = std::chrono::milliseconds(300)});
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().starts_with("Timeout was reached")) << slow.error();
}
