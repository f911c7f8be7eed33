// Asking real HTTPS endpoints (on 127.0.0.1, with a CA made by the test) for a release.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "bridge/bridge.hpp"
#include "bridge/core_commands.hpp"
#include "fakes.hpp"
#include "https_server.hpp"
#include "services/services.hpp"
#include "services/updater/check.hpp"
#include "services/updater/config.hpp"
#include "services/updater/install_location.hpp"
#include "support/task_pool.hpp"

using namespace quor;
using nlohmann::json;

namespace {

// This is the platform every check reports. Its target, arch and bundle type fill the endpoint
// placeholders, and they also form the fallback keys "linux-x86_64-app" and "linux-x86_64" that
// appear in the error text below.
const updater::Platform kPlatform{"linux", "x86_64", "app"};

// A manifest in the single-archive form, with version, url and signature at the top level and no
// platforms object. The options' target plays no part here, as the "anything" row shows.
json dynamic_manifest(const std::string& version) {
    return {{"version", version}, {"url", "https://example.org/a.tar.gz"}, {"signature", "c2ln"}};
}

// A manifest in the per-platform form, where each key maps to its own url and signature. The
// signature is just the key, so rows can be told apart.
json static_manifest(const std::string& version, std::vector<std::string> keys) {
    json platforms = json::object();
    for (const auto& k : keys) platforms[k] = {{"url", "https://example.org/" + k + ".tar.gz"}, {"signature", k}};
    return {{"version", version}, {"platforms", platforms}};
}

// Wraps a JSON body as a reply with a JSON content type; the status defaults to 200.
test::Reply json_reply(const json& body, int status = 200) {
    return {status, {{"content-type", "application/json"}}, {body.dump()}};
}

class UpdaterCheck : public testing::Test {
protected:
    test::Authority authority;
    test::Identity identity = authority.issue_localhost();
    // Filled by each test before it checks. The server looks up the exact request target, query
    // string included, and answers 404 for any target not in the map.
    std::map<std::string, test::Reply> replies;  // by request path
    test::HttpsServer server{identity, [this](const test::ReceivedRequest& r) {
                                 const auto it = replies.find(r.target);
                                 return it != replies.end() ? it->second : test::Reply{404};
                             }};
    // The pseudo-path "closed" in check() points an endpoint at this port, so that endpoint
    // produces a connection error instead of an HTTP reply.
    test::ClosedPort closed;

    // Runs one update check over the given endpoints in order, from current version 0.2.0 on
    // kPlatform. Only the platform's target is overridden by options.target. Each path other than
    // "closed" becomes a URL on the test server, and the client trusts the test authority's CA so
    // the HTTPS handshake succeeds.
    Result<std::optional<updater::Release>> check(std::vector<std::string> paths, updater::CheckOptions options = {}) {
        updater::CheckSettings settings{{}, *semver::parse("0.2.0"), kPlatform};
        if (options.target) settings.platform.target = *options.target;
        for (const auto& p : paths)
            settings.endpoints.push_back(p == "closed" ? "https://127.0.0.1:" + std::to_string(closed.port()) + "/"
                                                       : server.url(p));
        // A fresh client is built on each call. This user agent is the exact value
        // TheRequestOnTheWire later expects in the header.
        const http::Client client(
            {.user_agent = "quorprompter-updater/0.2.0", .ca_file = authority.ca_file(), .fetcher = QUOR_TEST_FETCHER});
        return updater::check(client, settings, options);
    }
};

}  // namespace

TEST_F(UpdaterCheck, EndpointsInTurn) {
    replies["/update"] = json_reply(dynamic_manifest("0.3.0"));
    replies["/none"] = {204};
    replies["/broken"] = {500};
    replies["/text"] = {200, {}, {"<html>not json</html>"}};

    // 204 ends the check at once, whatever failed before and whatever would come after.
    auto r = check({"closed", "/none", "/update"});
    ASSERT_TRUE(r) << r.error();
    // A successful result that holds an empty optional means "no update". The ASSERT checks the
    // outer result and the EXPECT checks the inner optional.
    EXPECT_FALSE(*r);
    // Unreachable, then 404: the connection error is what stays.
    r = check({"closed", "/missing"});
    ASSERT_FALSE(r);
    // The connection error from the first endpoint is kept in preference to the later 404.
    EXPECT_TRUE(r.error().starts_with("Couldn't connect to server")) << r.error();
    // 500, then a manifest: the second endpoint's release.
    r = check({"/broken", "/update"});
    ASSERT_TRUE(r && *r) << (r ? "no release" : r.error());
    // The 500 from the first endpoint is skipped, and the release comes from the next endpoint in
    // the list.
    EXPECT_EQ(semver::to_string((*r)->manifest.version), "0.3.0");
    // A body that is not JSON stops the check: the next endpoint is not asked.
    const auto asked = server.requests().size();
    r = check({"/text", "/update"});
    ASSERT_FALSE(r);
    EXPECT_EQ(server.requests().size(), asked + 1);
    // Nothing usable anywhere.
    EXPECT_EQ(check({"/broken", "/missing"}).error(), "Could not fetch a valid release JSON from the remote");
    // An empty endpoint list is refused before any request is made.
    EXPECT_EQ(check({}).error(), "Updater does not have any endpoints set.");
}

TEST_F(UpdaterCheck, VersionRule) {
    const struct {
        const char* version;
        bool downgrades;
        const char* found;  // nullptr: no update
    } cases[] = {
        {"v0.3.0", false, "0.3.0"},       {"vv0.3.0", false, "0.3.0"},   {"0.2.0", false, nullptr},
        {"0.2.0-beta.1", false, nullptr}, {"0.2.0+1", false, "0.2.0+1"}, {"0.1.9", false, nullptr},
        {"0.1.9", true, "0.1.9"},         {"0.2.0", true, nullptr},
    };
    for (const auto& c : cases) {
        // The reply is overwritten on each row, so every iteration checks exactly one manifest
        // against the same server.
        replies["/m"] = json_reply(dynamic_manifest(c.version));
        updater::CheckOptions options;
        options.allow_downgrades = c.downgrades;
        auto r = check({"/m"}, options);
        ASSERT_TRUE(r) << c.version << ": " << r.error();
        if (!c.found) {
            EXPECT_FALSE(*r) << c.version;
            continue;
        }
        ASSERT_TRUE(*r) << c.version;
        EXPECT_EQ(semver::to_string((*r)->manifest.version), c.found);
    }
}

TEST_F(UpdaterCheck, ManifestFormsAndPlatforms) {
    // This is the error when neither the full key (target-arch-bundle type) nor the shorter
    // target-arch key is present. The second row shows the full key winning when both exist.
    const std::string fallback =
        "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the response "
        "`platforms` object";
    const struct {
        json manifest;
        std::optional<std::string> target;
        const char* url;    // the chosen archive
        std::string error;  // when refused
    } cases[] = {
        {static_manifest("0.3.0", {"linux-x86_64"}), {}, "https://example.org/linux-x86_64.tar.gz", ""},
        {static_manifest("0.3.0", {"linux-x86_64", "linux-x86_64-app"}),
         {},
         "https://example.org/linux-x86_64-app.tar.gz",
         ""},
        {static_manifest("0.3.0", {"darwin-aarch64"}), {}, nullptr, fallback},
        {static_manifest("0.2.0", {"windows-x86_64"}), {}, nullptr, fallback},  // even when not newer
        {static_manifest("0.3.0", {"linux-x86_64", "beos"}), "beos", "https://example.org/beos.tar.gz", ""},
        {static_manifest("0.3.0", {"linux-x86_64"}), "LINUX-x86_64", nullptr,
         "the platform `LINUX-x86_64` was not found in the response `platforms` object"},
        {dynamic_manifest("0.3.0"), "anything", "https://example.org/a.tar.gz", ""},
        {{{"version", "0.3.0"}, {"platforms", json::object()}}, {}, nullptr, fallback},
        {{{"version", "0.3.0"}, {"platforms", nullptr}, {"signature", "x"}},
         {},
         nullptr,
         "the `url` field was not set on the updater response"},
        {{{"version", "0.3.0"}, {"url", "https://example.org/a"}},
         {},
         nullptr,
         "the `signature` field was not set on the updater response"},
        {{{"version", "0.3.0"}, {"name", "0.3.0"}, {"url", "https://example.org/a"}, {"signature", "x"}},
         {},
         nullptr,
         "duplicate field `version`"},
        {{{"name", "0.3.0"}, {"url", "https://example.org/a"}, {"signature", "x"}}, {}, "https://example.org/a", ""},
        {{{"version", "0.3.0"}, {"pub_date", "yesterday"}, {"url", "https://example.org/a"}, {"signature", "x"}},
         {},
         nullptr,
         "invalid value for `pub_date`: "},
    };
    for (const auto& c : cases) {
        replies["/m"] = json_reply(c.manifest);
        updater::CheckOptions options;
        options.target = c.target;
        auto r = check({"/m"}, options);
        // Errors are matched by prefix, because the pub_date message continues with the date
        // parser's own text.
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.manifest;
            EXPECT_TRUE(r.error().starts_with(c.error)) << c.manifest << "\n" << r.error();
            continue;
        }
        ASSERT_TRUE(r && *r) << c.manifest << (r ? "" : r.error());
        // entry.url is the archive chosen for this platform, taken either from the matching
        // platforms key or from the top-level url.
        EXPECT_EQ((*r)->entry.url, c.url);
    }
    // A key given twice in the text is a duplicate too.
    replies["/m"] = {
        200, {}, {R"({"version":"0.3.0","version":"0.4.0","url":"https://example.org/a","signature":"x"})"}};
    // The body is raw text because a JSON object value cannot hold a repeated key, so the
    // updater's own parse must notice the repeat. Here the whole message is compared, not just a
    // prefix.
    EXPECT_EQ(check({"/m"}).error(), "duplicate field `version`");
}

TEST_F(UpdaterCheck, TheRequestOnTheWire) {
    // The map key is the fully expanded target. Every {{name}} placeholder, including the ones
    // repeated in the query, is replaced by the current version or by a platform field.
    replies["/u/linux/x86_64/0.2.0/app?v=0.2.0&t=linux"] = {204};
    updater::CheckOptions options;
    options.headers = {{"x-token", "abc"}};
    ASSERT_TRUE(check({"/u/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}?v={{current_version}}&t={{target}}"},
                      options));
    auto seen = server.requests().back();
    EXPECT_EQ(seen.target, "/u/linux/x86_64/0.2.0/app?v=0.2.0&t=linux");
    std::map<std::string, std::string> headers;  // by lower-case name
    // Header names are case-insensitive and may arrive in any casing, so they are folded to lower
    // case before the map is filled.
    for (auto [k, v] : seen.headers) {
        for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        headers[k] = v;
    }
    // The default Accept of application/json is sent alongside the caller's own headers and the
    // client's user agent.
    EXPECT_EQ(headers["accept"], "application/json");
    EXPECT_EQ(headers["user-agent"], "quorprompter-updater/0.2.0");
    EXPECT_EQ(headers["x-token"], "abc");

    options.headers = {{"Accept", "application/vnd.quor+json"}};
    ASSERT_TRUE(check({"/u/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}?v={{current_version}}&t={{target}}"},
                      options));
    seen = server.requests().back();
    // A caller's Accept, in another casing, replaces the default rather than joining it. Exactly
    // one accept header, in either casing, must reach the server, and it must carry the caller's
    // value.
    int accepts = 0;
    for (const auto& [k, v] : seen.headers)
        if (k == "accept" || k == "Accept") {
            ++accepts;
            EXPECT_EQ(v, "application/vnd.quor+json");
        }
    EXPECT_EQ(accepts, 1);
}

TEST(UpdaterEndpoint, PlaceholderValuesAreEscapedWhereverTheySit) {
    // Build metadata gives this version a '+', which must appear as %2B in both the path and the
    // query.
    const auto v = *semver::parse("1.0.0+build.7");
    const struct {
        const char* endpoint;
        std::string target;
        std::string expanded;  // or the error
    } cases[] = {
        {"https://h.example/api/{{target}}/{{arch}}/{{current_version}}", "linux",
         "https://h.example/api/linux/x86_64/1.0.0%2Bbuild.7"},
        {"https://h.example/u?v={{current_version}}&k={{bundle_type}}", "linux",
         "https://h.example/u?v=1.0.0%2Bbuild.7&k=app"},
        // A target from the page can neither climb the path nor start a query or a fragment.
        {"https://h.example/api/{{target}}/{{arch}}", "../../../../manifest?",
         "https://h.example/api/..%2F..%2F..%2F..%2Fmanifest%3F/x86_64"},
        {"https://h.example/u?t={{target}}", "a&b=c#d e", "https://h.example/u?t=a%26b%3Dc%23d%20e"},
        {"https://h.example/api/{{target}}/x", "l\xc3\xbc~-_.", "https://h.example/api/l%C3%BC~-_./x"},
        {"https://h.example/api/{{target}}/x", "..", "invalid value `..` for the update endpoint's `target`"},
        {"https://h.example/u?t={{target}}", ".", "invalid value `.` for the update endpoint's `target`"},
    };
    for (const auto& c : cases) {
        const auto expanded = updater::expand_endpoint(c.endpoint, v, {c.target, "x86_64", "app"});
        // A row holds either the expanded URL or the error text, so the two are compared against
        // the same field.
        EXPECT_EQ(expanded ? *expanded : expanded.error(), c.expanded) << c.endpoint << " " << c.target;
    }
}

TEST_F(UpdaterCheck, HostileManifestsFailTheCheckLikeAnyBadAnswer) {
    std::string deep;
    // The string has only opening brackets. The depth bound must trip before the parser reaches
    // the missing closers, because the expected error is the depth message and not a syntax error.
    for (int i = 0; i < 100'000; ++i) deep += "[";
    // One object level plus 63 arrays makes 64 levels, which is exactly the bound; wrapping it in
    // {"x": ...} below gives 65.
    std::string nested_64 = R"({"version":"0.3.0","url":"https://example.org/a","signature":"x","notes":null,"x":)";
    for (int i = 0; i < 63; ++i) nested_64 += "[";
    for (int i = 0; i < 63; ++i) nested_64 += "]";
    nested_64 += "}";
    json plain_http = dynamic_manifest("0.3.0");
    plain_http["url"] = "http://example.org/a.tar.gz";
    json padded = dynamic_manifest("0.3.0");
    // 2 << 20 is 2,097,152 bytes of notes, so the body is over the manifest size limit whatever
    // its fields say.
    padded["notes"] = std::string(2 << 20, 'n');
    const struct {
        const char* name;
        std::string body;
        std::string error;  // empty: a release
    } cases[] = {
        {"nested 100,000 deep", deep, "JSON nested deeper than 64 levels"},
        {"nested 65 deep", "{\"x\":" + nested_64 + "}", "JSON nested deeper than 64 levels"},
        {"nested 64 deep", nested_64, ""},
        {"archive over plain http", plain_http.dump(),
         "invalid value for `url`: the update archive must be served over https"},
        {"static form, archive over plain http",
         json{{"version", "0.3.0"},
              {"platforms", {{"linux-x86_64", {{"url", "http://example.org/a"}, {"signature", "x"}}}}}}
             .dump(),
         "invalid value for `url`: the update archive must be served over https"},
        {"2 MB manifest", padded.dump(), "The update manifest is larger than 1 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replies["/m"] = {200, {}, {c.body}};
        // Every row answers on the same path, and each one must either give a release or fail with
        // its exact error.
        const auto r = check({"/m"});
        if (c.error.empty()) {
            EXPECT_TRUE(r && *r) << (r ? "no release" : r.error());
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(UpdaterConfig, EndpointsMustBeHttps) {
    // A configuration with https endpoints and a pubkey is read successfully.
    EXPECT_TRUE(updater::read_config({{"endpoints", {"https://a.example/x"}}, {"pubkey", "k"}}));
    // This configuration also lacks a pubkey, yet the refusal names the protocol, so the http
    // endpoint is reported first.
    EXPECT_EQ(updater::read_config({{"endpoints", {"http://a.example/x"}}}).error(),
              "The configured updater endpoint must use a secure protocol like `https`.");
}

// Only our own bundle is ever a place to install into; a shared directory never is.
TEST(UpdaterInstallLocation, OnlyTheMarkedBundle) {
    namespace fs = std::filesystem;
    // The process id keeps this directory apart from other test runs that share the temporary
    // directory.
    const fs::path root = fs::temp_directory_path() / ("quor-location-" + std::to_string(::getpid()));
    fs::create_directories(root / "ours");
    fs::create_directories(root / "theirs");
    // The marker holds key=value lines. Only a marker whose identifier equals the one asked for
    // makes its directory the install location.
    std::ofstream(root / "ours" / ".quorprompter-bundle") << "identifier=com.quor.quorprompter\nversion=0.2.0\n";
    std::ofstream(root / "theirs" / ".quorprompter-bundle") << "identifier=org.example.other\n";
    const std::string refused = "Failed to determine updater package extract path.";
    // The result is the directory that holds the executable, not the executable's own path.
    EXPECT_EQ(*updater::install_location(root / "ours" / "quorprompter", "com.quor.quorprompter"), root / "ours");
    EXPECT_EQ(updater::install_location(root / "theirs" / "quorprompter", "com.quor.quorprompter").error(), refused);
    EXPECT_EQ(updater::install_location("/usr/bin/quorprompter", "com.quor.quorprompter").error(), refused);
    // A system path without a marker, and a bare name with no parent directory, are refused with
    // the same text as a foreign marker.
    EXPECT_EQ(updater::install_location("quorprompter", "com.quor.quorprompter").error(), refused);
    fs::remove_all(root);
}

// Numbers the clock can't hold are refused while the arguments are read, before any request or lookup.
TEST(UpdaterCommands, TimeoutsThatDontFitAreRefused) {
    test::InlineMainThread main;
    test::FakeDesktop desktop;
    TaskPool pool{1};
    // The bridge is built with the main window's capability, an inline main thread and a
    // one-thread pool, so the service's commands can be called directly in this thread.
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};
    app::Service service = services::updater();
    ASSERT_TRUE(service.setup(nullptr, bridge));
    const bridge::Caller caller{"main", "main", bridge::Origin::Local};
    // 10^19 fits in an unsigned 64-bit value but exceeds 9,223,372,036,854,775,807, the largest
    // signed 64-bit count, which the error names as the limit.
    const std::uint64_t too_long = 10'000'000'000'000'000'000u;  // 1e19 ms
    const std::string refused =
        "expected a timeout of at most 9223372036854775807 milliseconds, found 10000000000000000000";
    for (const char* cmd : {"check", "download", "download_and_install"}) {
        SCOPED_TRACE(cmd);
        const json args = {{"rid", 1}, {"timeout", too_long}};
        // The handler is taken from the service's command table and given an Invocation naming the
        // caller, the full and short command names, and the arguments.
        const auto result = service.commands->second.at(cmd)(
            bridge::Invocation{caller, std::string("updater.") + cmd, cmd, args, bridge, {}});
        ASSERT_FALSE(result);
        // All three commands read timeout by the same rule, and the message names both the
        // argument and the command.
        EXPECT_EQ(result.error(), std::string("invalid args `timeout` for command `") + cmd + "`: " + refused);
    }
}
