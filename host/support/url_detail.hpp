#pragma once
// Pieces the URL parser shares between its files; not for other callers.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace quor::url::detail {

// Which bytes a component writes as %XX: every set escapes controls and non-ASCII bytes.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo, all_but_unreserved };

bool in_encode_set(unsigned char c, EncodeSet set);
void percent_encode_append(std::string& out, unsigned char c, EncodeSet set);
std::string percent_encode(std::string_view bytes, EncodeSet set);

// The serialised host, or the reason it is not one. Non-special schemes get opaque hosts.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace quor::url::detail
