#pragma once
// Failures travel as values; the string is the exact text the caller (often the page) receives.
#include <expected>
#include <string>

namespace quor {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

}  // namespace quor
