#pragma once
#include <string>
#include <string_view>

namespace quor::text {

// Replaces every invalid UTF-8 sequence with U+FFFD (one per maximal invalid subpart).
std::string sanitize_utf8(std::string_view bytes);

// Replaces every occurrence of `from` (not empty) by `to`, left to right; replacements are not scanned again.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Decodes %XX escapes to bytes (malformed escapes stay as they are), then sanitises as UTF-8.
std::string percent_decode_utf8(std::string_view text);

}  // namespace quor::text
