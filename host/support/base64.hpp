#pragma once
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace quor {

// Standard alphabet, padding required, no stray bits, nothing before or after. The failure says where the text
// goes wrong ("invalid Base64 symbol `*` at offset 4").
Result<std::string> decode_base64(std::string_view text);

}  // namespace quor
