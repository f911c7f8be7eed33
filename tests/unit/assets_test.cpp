/*
 * Tests asset lookup, content typing and page security policy against a small in-memory table of
 * brotli-compressed files built by Fixture. Requests go through handle_request with the fixed
 * kPolicy and are checked for status, body prefix, content type and the origin and policy headers.
 * The policy tests call secure_page and Policy::parse directly.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "assets/csp.hpp"
#include "assets/mime.hpp"
#include "assets/serve.hpp"

using namespace quor::assets;

namespace {

const std::string kPolicy =
    "default-src 'self'; connect-src https://app.example https://storage.example; "
    "style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'";

// Compresses at quality 5 into a worst-case buffer, then shrinks it to the size the encoder
// reports; a failure is recorded and the test carries on.
std::vector<unsigned char> compress(const std::string& s) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                      reinterpret_cast<const uint8_t*>(s.data()), &size, out.data()));
    out.resize(size);
    return out;
}

const std::string kIndex =
    "<!DOCTYPE html><html><head><link rel=stylesheet href=styles.css></head><body></body></html>";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

// A small table standing in for the embedded one.
struct Fixture {
    std::vector<std::pair<std::string, std::vector<unsigned char>>> data;
    std::vector<Asset> assets;
    std::vector<InlineHash> hashes;
    AssetTable table;

    explicit Fixture(std::vector<std::pair<std::string, std::string>> files, bool corrupt_docs = false) {
        for (auto& [key, body] : files) {
            auto bytes = compress(body);
            // Halving the compressed bytes of /docs/index.html leaves an entry that can't be
            // decoded.
            if (corrupt_docs && key == "/docs/index.html") bytes.resize(bytes.size() / 2);
            data.emplace_back(key, std::move(bytes));
        }
        for (const auto& [key, bytes] : data) assets.push_back({key, bytes});
        table = AssetTable(assets, hashes);
    }
};

// A root document, a script, a stylesheet, an image, a page reached without its extension, a
// directory index and a key the URL must percent-encode.
Fixture standard() {
    return Fixture({{"/index.html", kIndex},
                    {"/app.js", "console.log('x')"},
                    {"/styles.css", "body { color: red }"},
                    {"/icon-32.png", kPng},
                    {"/about.html", "<html>about</html>"},
                    {"/docs/index.html", "<html>docs</html>"},
                    {"/caf\xC3\xA9.txt", "plain"}},
                   false);
}

// Empty when the header is absent, so a missing header and an empty one read alike.
std::string header(const Response& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return {};
}

}  // namespace

TEST(Assets, RequestLookupTable) {
    const auto fx = standard();
    const struct {
        const char* url;
        const char* body_starts;
        const char* mime;
        bool html;
    } cases[] = {
        {"appui://localhost/", "<!DOCTYPE", "text/html", true},
        {"appui://localhost", "<!DOCTYPE", "text/html", true},
        {"appui://localhost/index.html?x=1#top", "<!DOCTYPE", "text/html", true},
        {"appui://localhost/app.js/", "console", "text/javascript", false},
        {"appui://localhost/styles%2Ecss", "body", "text/css", false},
        {"appui://localhost/styles.css?v=2", "body", "text/css", false},
        {"appui://localhost/icon-32.png", "\x89PNG", "image/png", false},
        {"appui://localhost/about", "<html>about", "text/html", true},
        {"appui://localhost/docs/", "<html>docs", "text/html", true},
        {"appui://localhost/caf%C3%A9.txt", "plain", "text/plain", false},
        {"appui://localhost/missing", "<!DOCTYPE", "text/html", true},
        {"appui://localhost/%FF%FE", "<!DOCTYPE", "text/html", true},
        {"appui://localhost/missing.js", "<!DOCTYPE", "text/html", true},  // sniffed as the document it is
        {"https://elsewhere.example/app.js", "<!DOCTYPE", "text/html", true},
    };
    // Each case is a 200 that allows the app origin, and only HTML carries a policy. Query,
    // fragment and a trailing slash are ignored, %2E decodes before lookup, /about finds
    // about.html and /docs/ finds its index. An unknown path or another origin gets the root
    // document, and missing.js is typed by that body, not by its extension.
    for (const auto& c : cases) {
        const auto r = handle_request(fx.table, c.url, kPolicy, {});
        EXPECT_EQ(r.status, 200) << c.url;
        EXPECT_TRUE(r.body.starts_with(c.body_starts)) << c.url << " → " << r.body;
        EXPECT_EQ(r.content_type, c.mime) << c.url;
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "appui://localhost") << c.url;
        EXPECT_EQ(!header(r, "Content-Security-Policy").empty(), c.html) << c.url;
    }
}

TEST(Assets, NormalisedPathNeverClimbs) {
    // Dot segments count after percent-decoding too, so no looked-up key ever holds "..".
    const std::pair<const char*, const char*> cases[] = {
        {"/", "index.html"},
        {"/docs/", "docs"},
        {"/docs/../app.js", "app.js"},
        {"/./docs/./index.html", "docs/index.html"},
        {"/%2e%2E/%2E%2e/app.js", "app.js"},
        {"/docs%2F..%2F..%2Fapp.js", "app.js"},
        {"//..", "index.html"},
        {"/docs/..", "index.html"},
        {"//x", "/x"},
        {"/caf%C3%A9.txt", "caf\xC3\xA9.txt"},
    };
    // The leading slash goes, the root and anything that climbs above it become index.html, and a
    // trailing slash is trimmed. //x keeps one slash as /x, and %2F decodes before dot segments
    // resolve, so docs%2F..%2F..%2Fapp.js ends at app.js.
    for (const auto& [path, normalised] : cases) EXPECT_EQ(normalise_path(path), normalised) << path;

    // The same rule through a full request: the decoded path leaves docs and serves app.js.
    const auto r = handle_request(standard().table, "appui://localhost/docs%2F..%2Fapp.js", kPolicy, {});
    EXPECT_TRUE(r.body.starts_with("console")) << r.body;
}

TEST(Assets, DamagedOrMissingDocument) {
    // A damaged entry counts as missing: its fallbacks apply.
    Fixture damaged({{"/index.html", kIndex}, {"/docs/index.html", "<html>docs</html>"}}, true);
    // The unreadable /docs/index.html falls back to the root document.
    auto r = handle_request(damaged.table, "appui://localhost/docs", kPolicy, {});
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.starts_with("<!DOCTYPE"));

    Fixture empty(std::vector<std::pair<std::string, std::string>>{{"/app.js", "x"}});
    // With no index.html there is nothing to fall back to: a plain-text 500 naming the path
    // without its query and fragment, with the origin header but no policy.
    r = handle_request(empty.table, "appui://localhost/nothing?q#f", kPolicy, {});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_EQ(r.body, "asset not found: /nothing");
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "appui://localhost");
    EXPECT_TRUE(header(r, "Content-Security-Policy").empty());
}

TEST(Assets, MimeTable) {
    const struct {
        std::string bytes;
        const char* path;
        const char* mime;
    } cases[] = {
        {"a{}", "x.css", "text/css"},
        {"a{}", "x.less", "text/css"},
        {"a{}", "x.sass", "text/css"},
        {"a{}", "x.styl", "text/css"},
        {"a,b", "x.csv", "text/csv"},
        {"hi", "x.html", "text/html"},
        {"..", "x.ico", "image/vnd.microsoft.icon"},
        {"x", "x.js", "text/javascript"},
        {"x", "x.mjs", "text/javascript"},
        {"{}", "x.json", "application/json"},
        {"{}", "x.jsonld", "application/ld+json"},
        {"..", "x.mp4", "video/mp4"},
        {"{\\rtf", "x.rtf", "application/rtf"},
        {"hi", "x.txt", "text/plain"},
        {"..", "x.bin", "application/octet-stream"},
        {"..", "x.weird", "text/html"},
        {"..", "noextension", "text/html"},
        {"<svg xmlns='http://www.w3.org/2000/svg'/>", "x.svg", "image/svg+xml"},
        {"<html><body>", "x.svg", "image/svg+xml"},  // never sniffed
        {kPng, "x.bin", "image/png"},
        {"GIF89a..", "x.txt", "image/gif"},
        {"  <!DOCTYPE html>", "x.txt", "text/html"},
        {"<p>hello</p>", "x.js", "text/html"},
    };
    // The extension decides unless the bytes match a signature the sniffer knows: GIF89a under
    // .txt is a GIF, kPng under .bin is a PNG, and a doctype after spaces or a leading tag is
    // HTML. SVG is never sniffed, and an unknown or missing extension gives text/html.
    for (const auto& c : cases) EXPECT_EQ(mime_type(c.bytes, c.path), c.mime) << c.path << " / " << c.bytes;
    // Without an extension, the leading bytes alone pick the type.
    EXPECT_EQ(mime_type(std::string("\x00\x00\x01\x00rest", 8), "favicon"), "image/vnd.microsoft.icon");
}

TEST(PagePolicy, ConfiguredPolicyOnTheDocument) {
    const auto fx = standard();
    const auto r = handle_request(fx.table, "appui://localhost/index.html", kPolicy, {});
    const std::string csp = header(r, "Content-Security-Policy");
    EXPECT_EQ(csp, kPolicy);
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
    // kIndex has no inline script, and the configured policy comes back unchanged, with nothing
    // after 'self' in script-src.
    EXPECT_EQ(csp.find("script-src 'self' "), std::string::npos);  // nothing after 'self'
}

TEST(PagePolicy, NoncesAndHashes) {
    const std::string page =
        "<script nonce=\"__QUOR_SCRIPT_NONCE__\">a()</script><style nonce=\"__QUOR_STYLE_NONCE__\"></style>"
        "<script nonce=\"__QUOR_SCRIPT_NONCE__\">b()</script>";
    const std::vector<InlineHash> hashes = {{"/p.html", true, "'sha256-AAA='"}, {"/p.html", false, "'sha256-BBB='"}};
    const auto secured =
        secure_page(page, "default-src 'self'; script-src https://cdn.example", hashes, {"'sha256-G='"});

    std::regex nonce_attr("nonce=\"([0-9]+)\"");
    std::vector<std::string> nonces;
    for (auto it = std::sregex_iterator(secured.html.begin(), secured.html.end(), nonce_attr);
         it != std::sregex_iterator(); ++it)
        nonces.push_back((*it)[1]);
    // Each placeholder becomes a numeric nonce: three of them, all different, with no __QUOR_
    // marker left.
    ASSERT_EQ(nonces.size(), 3u);
    EXPECT_EQ(std::set<std::string>(nonces.begin(), nonces.end()).size(), 3u);
    EXPECT_EQ(secured.html.find("__QUOR_"), std::string::npos);

    auto policy = Policy::parse(secured.policy);
    ASSERT_NE(policy.find("script-src"), nullptr);
    // Configured sources come first, then 'self', the two script nonces in page order, the hash
    // from the last argument, and finally the page's script hash, the entry marked true.
    EXPECT_EQ(policy.find("script-src")->sources,
              (std::vector<std::string>{"https://cdn.example", "'self'", "'nonce-" + nonces[0] + "'",
                                        "'nonce-" + nonces[2] + "'", "'sha256-G='", "'sha256-AAA='"}));
    ASSERT_NE(policy.find("style-src"), nullptr);  // created because the page needs it
    // The style nonce and the hash marked false go only here, after 'self'; the last argument's
    // hash stays out.
    EXPECT_EQ(policy.find("style-src")->sources,
              (std::vector<std::string>{"'self'", "'nonce-" + nonces[1] + "'", "'sha256-BBB='"}));

    // Each load gets fresh nonces.
    const auto again = secure_page(page, "script-src 'self'", {}, {});
    // A second call doesn't reuse the first call's nonce.
    EXPECT_EQ(again.html.find(nonces[0]), std::string::npos);
}

TEST(PagePolicy, ParseAndRenderKeepOrder) {
    EXPECT_EQ(Policy::parse(kPolicy).render(), kPolicy);
    // Spaces collapse, the empty directive between ;; is dropped and the trailing space goes, with
    // the order of directives kept.
    EXPECT_EQ(Policy::parse("  a  x   y ;; b z ").render(), "a x y; b z");
}
