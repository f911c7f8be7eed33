#pragma once
// Sizes and positions from the page, checked before they come near a window: logical or physical, turned into the
// logical units the window takes. Nothing here converts a double to an integer.
#include <string>

#include "support/result.hpp"

namespace quor::window {

enum class Quantity { Size, Position };

// A size or position argument as the page sent it: {"Logical": {...}} or {"Physical": {...}}.
struct Extent {
    bool logical = true;
    double first = 0, second = 0;  // width and height, or x and y
};

struct LogicalPair {
    double first = 0, second = 0;
};

// X11 carries positions as 16-bit signed and sizes as 16-bit unsigned numbers and truncates anything wider.
inline constexpr double kMinPosition = -32768, kMaxPosition = 32767, kMaxSize = 32767;

// The logical value for a window of this scale factor, or the text that says which member no window can take.
Result<LogicalPair> to_window_units(const Extent& value, Quantity quantity, double scale_factor);

// Member names of each quantity, as the page writes them.
const char* first_member(Quantity quantity);
const char* second_member(Quantity quantity);

}  // namespace quor::window
