/*
 * UTF-8 and percent-decoding helpers for text shown to users or taken from URLs. sanitize_utf8
 * copies well-formed sequences and writes kReplacement for each malformed one. percent_decode_utf8
 * turns escapes into raw bytes first and sanitises afterwards, because the decoded bytes may not
 * be valid UTF-8.
 */
#include "support/text.hpp"

namespace quor::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string sanitize_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // Lead bytes C2–DF, E0–EF and F0–F4 need 1, 2 and 3 continuation bytes. The narrowed
        // second-byte ranges for E0, ED, F0 and F4 reject overlong forms, surrogates and values
        // above the Unicode maximum.
        if (c >= 0xC2 && c <= 0xDF)
            need = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // C0, C1, F5–FF and stray continuation bytes each become one replacement.
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        while (got < need && j < s.size()) {
            const auto b = static_cast<unsigned char>(s[j]);
            const unsigned char min = got == 0 ? lo : 0x80, max = got == 0 ? hi : 0xBF;
            if (b < min || b > max) break;
            ++j;
            ++got;
        }
        if (got == need)
            out.append(s.substr(i, j - i));
        else
            out += kReplacement;
        // Skips only the bytes that fitted, so the byte that broke the sequence is read again. E2
        // 82 41 gives one replacement followed by 'A'.
        i = j;
    }
    return out;
}

std::string percent_decode_utf8(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two characters after the '%'. A '%' near the end or one followed by a non-hex
        // character is copied as it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int h = hex_value(s[i + 1]), l = hex_value(s[i + 2]);
            if (h >= 0 && l >= 0) {
                bytes += static_cast<char>(h * 16 + l);
                // Skipping the two hex digits means a decoded '%' is not decoded again: "%2541"
                // becomes "%41".
                i += 2;
                continue;
            }
        }
        bytes += s[i];
    }
    return sanitize_utf8(bytes);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // Searching resumes after the inserted text, so replacing "a" by "aa" in "aa" ends as "aaaa"
    // instead of looping.
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

}  // namespace quor::text
