#pragma once
// Reading JSON from outside the process with a bound on nesting: the parser itself copes with any depth, but a
// recursive copy, comparison or dump of a value nested 100,000 deep overflows the stack.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace quor::json_limits {

// Deep enough for any manifest or frame we write ourselves.
inline constexpr std::size_t kMaxDocumentDepth = 64;
// What a page may send through the bridge.
inline constexpr std::size_t kMaxBridgeDepth = 256;

// The text that a value nested deeper than `max_depth` fails with.
std::string too_deep(std::size_t max_depth);

// Parses `text`, refusing nesting deeper than `max_depth` (the top-level value is depth 1) before it is built.
// `watch`, when given, sees every event as with nlohmann's own callback. The error is the JSON reader's text.
Result<nlohmann::json> parse(std::string_view text, std::size_t max_depth,
                             const nlohmann::json::parser_callback_t& watch = nullptr);

}  // namespace quor::json_limits
