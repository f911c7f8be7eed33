/*
 * Checks the URL parser against a shared JSON file of expected parse results, and against
 * hand-written cases for deep links, update endpoints, international hosts, base resolution, file
 * URLs and invalid UTF-8. The data file is read whole and cleaned of lone UTF-16 surrogate escapes
 * so the JSON reader accepts it. Each object entry then goes through parse_case and mismatch,
 * which compare every component the entry lists with the parsed result. kSkipped lets known
 * failures pass quietly, but a listed case that starts passing fails the test, so the list must
 * shrink as the parser improves. The other tests call url::parse directly and compare href or
 * single components with exact strings.
 */
#include "support/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace quor;
using nlohmann::json;

namespace {

// Cases the parser knowingly gets wrong, keyed by input, each with the reason.
const std::map<std::string, std::string> kSkipped = {};

// Returns the file's bytes as they are; binary mode keeps line-ending translation from altering
// the JSON text.
std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True only for exactly four hex digits in either case, so std::stol never sees a short or
// malformed escape.
bool is_hex4(std::string_view s) {
    return s.size() == 4 && s.find_first_not_of("0123456789abcdefABCDEF") == s.npos;
}

// A page's URL object receives lone surrogates as U+FFFD; the JSON reader refuses them, so convert them first.
std::string replace_lone_surrogates(std::string_view json_text) {
    const auto unit_at = [&](size_t i) -> long {
        if (i + 6 > json_text.size() || json_text[i] != '\\' || json_text[i + 1] != 'u') return -1;
        const auto digits = json_text.substr(i + 2, 4);
        return is_hex4(digits) ? std::stol(std::string(digits), nullptr, 16) : -1;
    };
    const auto is_high = [](long u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto is_low = [](long u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::string out;
    for (size_t i = 0; i < json_text.size();) {
        if (json_text[i] != '\\') {
            out += json_text[i++];
            continue;
        }
        const long unit = unit_at(i);
        if (is_high(unit) && is_low(unit_at(i + 6))) {
            out.append(json_text.substr(i, 12));
            i += 12;
        } else if (is_high(unit) || is_low(unit)) {
            out += "\\uFFFD";
            i += 6;
        } else {
            out.append(json_text.substr(i, 2));  // any other escape, "\\" included
            i += 2;
        }
    }
    return out;
}

// A null base means the case is parsed as an absolute URL; otherwise the base string goes to the
// two-argument overload. get_ref throws if input or base is not a string.
Result<url::Url> parse_case(const json& entry) {
    const auto& input = entry["input"].get_ref<const std::string&>();
    if (entry["base"].is_null()) return url::parse(input);
    return url::parse(input, entry["base"].get_ref<const std::string&>());
}

// Empty when the outcome matches; otherwise what differs.
std::string mismatch(const json& entry) {
    const auto parsed = parse_case(entry);
    // Entries with a failure key expect the parse to be refused; any successful parse is then a
    // mismatch, reported with the href it produced.
    if (entry.contains("failure")) return parsed ? "parsed as " + parsed->href() + ", expected a failure" : "";
    if (!parsed) return "failed with \"" + parsed.error() + "\"";
    // Pairs every component the parser exposes with the key the data file uses for it, so one loop
    // can compare them all.
    const std::pair<const char*, std::string> components[] = {
        {"href", parsed->href()},         {"protocol", parsed->protocol()}, {"username", parsed->username()},
        {"password", parsed->password()}, {"host", parsed->host()},         {"hostname", parsed->hostname()},
        {"port", parsed->port()},         {"pathname", parsed->pathname()}, {"search", parsed->search()},
        {"hash", parsed->hash()},         {"origin", parsed->origin()},
    };
    std::string problems;
    for (const auto& [name, actual] : components) {
        if (!entry.contains(name)) continue;  // not every case gives an origin
        const auto& expected = entry[name].get_ref<const std::string&>();
        // Each differing component is appended as name: actual != expected with a trailing
        // separator, so one entry reports all its differences at once.
        if (actual != expected) problems += std::string(name) + ": \"" + actual + "\" != \"" + expected + "\"; ";
    }
    return problems;
}

}  // namespace

TEST(Url, PassesTheWebPlatformTestData) {
    // The path comes from the QUOR_URL_TEST_DATA macro; surrogates are replaced before parsing
    // because the JSON reader would refuse them.
    const auto data = json::parse(replace_lone_surrogates(read_text(QUOR_URL_TEST_DATA)));
    int total = 0, passed = 0, skipped = 0;
    for (const auto& entry : data) {
        if (!entry.is_object()) continue;  // comments between the cases
        ++total;
        const auto& input = entry["input"].get_ref<const std::string&>();
        const auto problem = mismatch(entry);
        // Skips are looked up by the exact input string, so data cases that share an input also
        // share one skip entry.
        const bool listed = kSkipped.contains(input);
        if (problem.empty()) {
            ++passed;
            EXPECT_FALSE(listed) << "passes now, take it off the skip list: " << input;
        } else if (listed) {
            ++skipped;
        } else {
            // Input and base are printed as JSON, so control characters and non-ASCII bytes show
            // as escapes; base prints as null for absolute cases.
            ADD_FAILURE() << "input " << json(input).dump() << " base " << entry["base"].dump() << ": " << problem;
        }
    }
    std::cout << "[ URL data ] " << passed << " of " << total << " cases pass, " << skipped << " skipped\n";
    EXPECT_EQ(total, 601);  // the whole file was read
}

TEST(Url, DeepLinksRoundTripUnchanged) {
    const char* links[] = {
        "quorprompter://import?text=Hello%20world",
        "quorprompter://?text=Line%20one%0ALine%20two%20%E2%80%94%20caf%C3%A9%20%2B%20100%25",
        "quorprompter:?text=%F0%9F%8E%AC%26more%3Dyes",
        "quorprompter://open/path?text=a+b&other=1#ignored",
    };
    // Each link must come back unchanged from href, fragment included, keep its lower-case scheme
    // and have the origin null.
    for (const auto* link : links) {
        const auto parsed = url::parse(link);
        ASSERT_TRUE(parsed) << link << ": " << parsed.error();
        EXPECT_EQ(parsed->href(), link);
        EXPECT_EQ(parsed->protocol(), "quorprompter:");
        EXPECT_EQ(parsed->origin(), "null");
    }
    // Text a shell or an OS hands over unescaped is escaped the way the page's own parser escapes it.
    const auto raw = url::parse("QuorPrompter://x?text=Hello world \"quoted\" <b>");
    ASSERT_TRUE(raw);
    // The scheme is lower-cased, and in the query the space, double quote and angle brackets
    // become %20, %22, %3C and %3E.
    EXPECT_EQ(raw->href(), "quorprompter://x?text=Hello%20world%20%22quoted%22%20%3Cb%3E");
    EXPECT_EQ(raw->search(), "?text=Hello%20world%20%22quoted%22%20%3Cb%3E");
}

TEST(Url, UpdateEndpoints) {
    // The host is lower-cased and port 443 is dropped as the https default; braces in the path are
    // encoded as %7B and %7D.
    const auto endpoint =
        url::parse("https://App.QuorPrompter.example:443/api/prompter/updates/{{target}}/{{arch}}/{{current_version}}");
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->href(),
              "https://app.quorprompter.example/api/prompter/updates/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
              "%7B%7Bcurrent_version%7D%7D");
    // scheme() leaves off the trailing colon that protocol() keeps.
    EXPECT_EQ(endpoint->scheme(), "https");
    EXPECT_EQ(endpoint->origin(), "https://app.quorprompter.example");

    // The dot segments resolve, so /files/./v2/../ leaves /files/; the space in the file name
    // becomes %20 and the single quotes in the query become %27.
    const auto download = url::parse("https://127.0.0.1:8443/files/./v2/../quor 1.2.tar.gz?sig={{x}}&a='b'#part");
    ASSERT_TRUE(download);
    EXPECT_EQ(download->host(), "127.0.0.1:8443");
    EXPECT_EQ(download->port(), "8443");
    EXPECT_EQ(download->pathname(), "/files/quor%201.2.tar.gz");
    EXPECT_EQ(download->search(), "?sig={{x}}&a=%27b%27");  // a query keeps its braces
    EXPECT_EQ(download->hash(), "#part");

    const struct {
        const char* input;
        const char* error;
    } failures[] = {
        {"https://", "empty host"},
        {"https://example.com:65536/", "invalid port number"},
        {"https://exa mple.com/", "invalid domain character"},
        {"https://[::1/", "invalid IPv6 address"},
        {"https://1.2.3.256/", "invalid IPv4 address"},
        {"/api/updates", "relative URL without a base"},
    };
    // Each refused input must fail with exactly its message; ASSERT_FALSE stops the loop before
    // error() is read when a bad input parses anyway.
    for (const auto& f : failures) {
        const auto parsed = url::parse(f.input);
        ASSERT_FALSE(parsed) << f.input;
        EXPECT_EQ(parsed.error(), f.error) << f.input;
    }
}

// International hosts go to ASCII as browsers write them: UTS #46 without STD3 rules, hyphen or DNS length checks,
// with the bidi and joiner rules.
TEST(Url, InternationalHosts) {
    // Four 63-character labels with four dots make a 256-character hostname, longer than DNS
    // allows, so the case checks that no length limit applies.
    const std::string label63(63, 'a'), label64(64, 'a');
    const std::string long_domain = label63 + "." + label63 + "." + label63 + "." + label63 + ".";
    const struct {
        std::string input;
        std::string hostname;  // empty: refused
    } cases[] = {
        {"https://\xF0\x9F\x91\x8D.com/", "xn--yp8h.com"},  // emoji
        {"https://\xE2\x98\x83.example/", "xn--n3h.example"},
        {"https://\xE2\x99\xA5.\xC3\xBC/", "xn--g6h.xn--tda"},
        {"https://\xC3\xBC-.com/", "xn----dha.com"},  // hyphens anywhere
        {"https://-\xC3\xBC.com/", "xn----eha.com"},
        {"https://ab--\xC3\xBC.com/", "xn--ab---3ra.com"},
        {"https://\xC3\xBC*.com/", "xn--*-dha.com"},  // characters STD3 rules refuse
        {"https://\xC3\xBC_x.com/", "xn--_x-wka.com"},
        {"https://\xC3\xBC=x.com/", "xn--=x-wka.com"},
        {"https://" + label64 + ".\xC3\xBC/", label64 + ".xn--tda"},  // no DNS length limits
        {"https://" + long_domain + "\xC3\xBC/", long_domain + "xn--tda"},
        {"https://\xC3\xBC..com/", "xn--tda..com"},  // empty labels
        {"https://\xC3\xBC.com./", "xn--tda.com."},
        {"https://\xC3\x9C.COM/", "xn--tda.com"},
        {"https://fa\xC3\x9F.de/", "xn--fa-hia.de"},  // nontransitional: ß stays
        {"https://\xEF\xBC\xA5\xEF\xBC\xB8.\xC3\xBC/", "ex.xn--tda"},  // full-width letters
        {"https://%C3%BC.com/", "xn--tda.com"},
        {"https://XN--TDA.com/", "xn--tda.com"},
        {"https://\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7.com/", "xn--11b2ezcw70k.com"},  // ZWJ after virama
        {"https://\xD7\x90" "1.com/", "xn--1-zhc.com"},                                   // right to left, then a digit
        {"https://a\xE2\x80\x8D" "b.\xC3\xBC/", ""},  // a joiner where none may stand
        {"https://\xC3\xBC\xE2\x80\x8C.com/", ""},
        {"https://1\xD7\x90.com/", ""},  // bidi rules
        {"https://\xD7\x90" "a\xD7\x90.\xC3\xBC/", ""},
        {"https://\xCC\x81" "a.com/", ""},  // leading combining mark
        {"https://\xEF\xBF\xBD.com/", ""},  // disallowed
        {"https://xn--a.com/", ""},        // not Punycode of a valid label
        {"https://xn--.com/", ""},
        {"https://\xC3\xBC%25.com/", ""},  // forbidden in a domain after mapping
    };
    for (const auto& c : cases) {
        const auto parsed = url::parse(c.input);
        // An empty expected hostname means the parse must fail; the streamed href is evaluated
        // only when that expectation fails, that is, when parsed holds a URL.
        if (c.hostname.empty()) {
            EXPECT_FALSE(parsed) << c.input << " parsed as " << parsed->href();
            continue;
        }
        if (!parsed) {
            ADD_FAILURE() << c.input << ": " << parsed.error();
            continue;
        }
        EXPECT_EQ(parsed->hostname(), c.hostname) << c.input;
        // What a URL writes out reads back the same.
        const auto again = url::parse(parsed->href());
        EXPECT_TRUE(again && again->hostname() == c.hostname) << parsed->href() << " does not read back";
    }
}

TEST(Url, ResolvesAgainstABase) {
    // The base carries user info, a non-default port, a query and a fragment, so each case shows
    // which of them it inherits.
    const auto base = url::parse("https://user@a.example:8443/dir/file.json?q=1#f");
    ASSERT_TRUE(base);
    const struct {
        const char* input;
        const char* href;
    } cases[] = {
        {"", "https://user@a.example:8443/dir/file.json?q=1"},
        {"#g", "https://user@a.example:8443/dir/file.json?q=1#g"},
        {"?r=2", "https://user@a.example:8443/dir/file.json?r=2"},
        {"other.json", "https://user@a.example:8443/dir/other.json"},
        {"../up/%2e%2E/x", "https://user@a.example:8443/x"},
        {"/root", "https://user@a.example:8443/root"},
        {"\\\\b.example\\p", "https://b.example/p"},
        {"//[0:0:0:0:0:ffff:c000:0201]:443/", "https://[::ffff:c000:201]/"},
        {"http:rel", "http://rel/"},
        {"mailto:x@y", "mailto:x@y"},
    };
    // In the cases, an empty input keeps the base's query but drops its fragment, and %2e%2E
    // counts as a dot segment, so ../up/%2e%2E/x climbs to /x. Backslashes act as slashes in an
    // https URL, and a new host drops the base's user and port. http:rel names a scheme other than
    // the base's, so it is read with rel as the host.
    for (const auto& c : cases) {
        const auto parsed = url::parse(c.input, *base);
        ASSERT_TRUE(parsed) << c.input << ": " << parsed.error();
        EXPECT_EQ(parsed->href(), c.href) << c.input;
    }
}

// The shared data holds no file URLs; these are the drive-letter and host rules browsers follow.
TEST(Url, FileUrls) {
    // A null base means the case is parsed without one.
    const struct {
        const char* input;
        const char* base;
        const char* href;
    } cases[] = {
        {"file:///C|/foo/../../bar", nullptr, "file:///C:/bar"},
        {"file://localhost/tmp/x", nullptr, "file:///tmp/x"},
        {"file://Server/share/%2e%2e/x", nullptr, "file://server/x"},
        {"file://C:/x", nullptr, "file:///C:/x"},
        {"file:c:\\foo\\bar.html", "file:///tmp/mock/path", "file:///c:/foo/bar.html"},
        {"/x", "file:///D:/dir/", "file:///D:/x"},
        {"..", "file:///C:/", "file:///C:/"},
        {"file:..", "http://www.example.com/test", "file:///"},
        {"?q", "file:///a/b", "file:///a/b?q"},
    };
    for (const auto& c : cases) {
        // In the expected results, C| is written as C:, the host localhost becomes empty, and a
        // drive letter in the host position moves into the path. A .. stops at the drive letter
        // instead of climbing above it.
        const auto parsed = c.base ? url::parse(c.input, c.base) : url::parse(c.input);
        ASSERT_TRUE(parsed) << c.input << ": " << parsed.error();
        EXPECT_EQ(parsed->href(), c.href) << c.input;
        // Every file URL must have the origin null, whatever its host.
        EXPECT_EQ(parsed->origin(), "null") << c.input;
    }
}

TEST(Url, InvalidUtf8IsReadAsReplacementCharacters) {
    // Each invalid sequence is read as U+FFFD and written %EF%BF%BD: the expected href shows two
    // in the path, one in the query and three in the fragment.
    const auto parsed = url::parse("https://example.com/a\xFF\xC3?\xE2\x82#\xED\xA0\x80");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->href(), "https://example.com/a%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
}
