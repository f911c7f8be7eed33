/*
 * Decides which bytes each URL component writes as %XX, and writes them. The sets nest: query adds
 * to c0_control, path adds to query, and userinfo adds to path, so a byte escaped in a query is
 * also escaped in a path and in userinfo. fragment and special_query branch off c0_control and
 * query. percent_encode runs percent_encode_append over every byte, and encode_value applies the
 * strictest set.
 */
#include <cctype>

#include "support/url.hpp"
#include "support/url_detail.hpp"

namespace quor::url::detail {

namespace {

bool in_c0_control_set(unsigned char c) {
    // Bytes above 0x7E include DEL and every byte of a multi-byte UTF-8 sequence, so non-ASCII
    // text is escaped byte by byte.
    return c <= 0x1F || c > 0x7E;
}

bool in_query_set(unsigned char c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_path_set(unsigned char c) {
    return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}

bool in_userinfo_set(unsigned char c) {
    // The range '[' to '^' covers '[', '\', ']' and '^'.
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
           c == '|';
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
    switch (set) {
        case EncodeSet::c0_control:
            return in_c0_control_set(c);
        case EncodeSet::fragment:
            return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query:
            return in_query_set(c);
        case EncodeSet::special_query:
            return in_query_set(c) || c == '\'';
        case EncodeSet::path:
            return in_path_set(c);
        case EncodeSet::userinfo:
            return in_userinfo_set(c);
        case EncodeSet::all_but_unreserved:
            // Inverted: everything outside the unreserved characters is escaped, so a '/', '&' or
            // '=' inside a value can't split it.
            return !(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~');
    }
    // Reached only for a value outside the enumerators; escaping every byte is the fallback.
    return true;
}

void percent_encode_append(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!in_encode_set(c, set)) {
        out += static_cast<char>(c);
        return;
    }
    out += '%';
    // Uppercase hex, high nibble first: a space (0x20) becomes "%20".
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
    std::string out;
    // Sized for the case where nothing is escaped; each escaped byte takes three characters, so
    // the string may still grow.
    out.reserve(bytes.size());
    for (const char c : bytes) percent_encode_append(out, static_cast<unsigned char>(c), set);
    return out;
}

}  // namespace quor::url::detail

namespace quor::url {

std::string encode_value(std::string_view bytes) {
    return detail::percent_encode(bytes, detail::EncodeSet::all_but_unreserved);
}

}  // namespace quor::url
