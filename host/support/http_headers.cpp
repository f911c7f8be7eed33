// Header rules of the HTTP layer: validation, merging, Content-Length and reason phrases.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "support/http.hpp"

namespace quor::http {
namespace {

// Accepts the HTTP token characters: ASCII letters, digits and the listed punctuation. Space,
// separators such as ':' and every byte above 0x7F fail.
bool is_tchar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Visible ASCII, space, tab and obs-text (0x80-0xFF); no other control character, so no CR, LF or NUL.
bool is_value_byte(unsigned char c) {
    return c == '\t' || (c >= 0x20 && c != 0x7F);
}

// Compares ASCII case-insensitively, byte by byte through unsigned char. Strings of different
// length never match, so "Content-Length" equals "content-length" but not "content-length ".
bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

// An empty name fails and an empty value passes. The name is checked first, so a pair that is bad
// in both reports the name.
Status check_header(std::string_view name, std::string_view value) {
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return is_tchar(static_cast<unsigned char>(c)); }))
        return fail("invalid HTTP header name `" + std::string(name) + "`");
    if (!std::ranges::all_of(value, [](char c) { return is_value_byte(static_cast<unsigned char>(c)); }))
        return fail("invalid HTTP header value for `" + std::string(name) + "`");
    return {};
}

// A linear scan that returns the first match, so later duplicates are never seen. The view points
// into `headers` and lasts only as long as that entry.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    const auto it = std::ranges::find_if(headers, [&](const auto& h) { return same_name(h.first, name); });
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

// Only the first matching entry is updated, and it keeps its position and its original spelling:
// [("Accept","a")] given ("accept","b") becomes [("Accept","b")].
void put_header(Headers& headers, std::string name, std::string value) {
    const auto it = std::ranges::find_if(headers, [&](const auto& h) { return same_name(h.first, name); });
    if (it == headers.end())
        headers.emplace_back(std::move(name), std::move(value));
    else
        it->second = std::move(value);
}

// Stops at the first invalid pair and returns its error with nothing merged. Duplicates collapse
// into the place of their first occurrence and hold the last value.
Result<Headers> merge_headers(const Headers& pairs) {
    Headers merged;
    for (const auto& [name, value] : pairs) {
        if (auto ok = check_header(name, value); !ok) return fail(ok.error());
        put_header(merged, name, value);
    }
    return merged;
}

// The digit check rejects spaces, any sign but one leading '+', and an empty or '+'-only value
// before from_chars runs. from_chars can then fail only on overflow, so "18446744073709551616"
// gives no size while "+042" gives 42.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return n;
}

// Returns views of string literals, so the result stays valid for the life of the program.
// Unlisted codes such as 418 or 999 give an empty view.
std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Content";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

}  // namespace quor::http
