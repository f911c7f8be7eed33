#pragma once
// URLs as browsers parse and write them (WHATWG URL Standard), so a link or an endpoint means here exactly
// what it means in the webview. Parsing never throws: a rejected input gives a short error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace quor::url {

namespace detail {
class Parser;
}

class Url {
public:
    // The serialisation; parsing it again gives the same URL.
    std::string href() const;
    // "scheme://host[:port]" for http(s), ws(s) and ftp, the inner URL's origin for blob:, else "null".
    std::string origin() const;

    const std::string& scheme() const { return scheme_; }
    bool is_special() const;

    // The getters a page's URL object offers, with the same texts.
    std::string protocol() const { return scheme_ + ":"; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    std::string host() const;
    std::string hostname() const { return host_.value_or(""); }
    std::string port() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;

private:
    friend class detail::Parser;

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;         // serialised: domain, "1.2.3.4", "[::1]", opaque or empty
    std::optional<std::uint16_t> port_;       // none when absent or the scheme's default
    std::optional<std::string> opaque_path_;  // set for URLs such as "mailto:x" that have no path segments
    std::vector<std::string> path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Input that is not valid UTF-8 is read with U+FFFD in place of each bad sequence.
Result<Url> parse(std::string_view input);
// Every byte but A–Z a–z 0–9 - . _ ~ as %XX: a value that can't add a path segment, a query or a fragment wherever it
// is written into a URL.
std::string encode_value(std::string_view bytes);
Result<Url> parse(std::string_view input, const Url& base);
// The base is parsed first; a base that fails fails the whole parse.
Result<Url> parse(std::string_view input, std::string_view base);

}  // namespace quor::url
