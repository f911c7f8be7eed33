/*
 * Checks a size or position pair against what the display server takes and returns it in logical
 * units. The first member is checked before the second, so an error names only the first member
 * that fails. A physical pair is divided by the scale factor only after both members pass.
 */
#include "window/geometry.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace quor::window {

namespace {

std::string number(double v) {
    char buf[32];
    // %.15g prints whole pixel counts such as 32767 with no decimal point.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// One member in physical pixels: the number the display server will see.
Status check_member(const char* name, double value, bool logical, Quantity quantity, double scale) {
    const std::string member = std::string("`") + name + "`";
    if (!std::isfinite(value)) return fail(member + " must be a finite number");
    if (quantity == Quantity::Size && value <= 0) return fail(member + " must be greater than 0");
    // The bounds apply to rounded physical pixels: logical 800 at scale 1.5 is checked as 1200,
    // and logical 0.3 at scale 1 rounds to 0 and fails the size floor of 1.
    const double physical = std::round(logical ? value * scale : value);
    const double low = quantity == Quantity::Size ? 1 : kMinPosition;
    const double high = quantity == Quantity::Size ? kMaxSize : kMaxPosition;
    if (!(physical >= low && physical <= high))
        return fail(member + " is " + number(physical) + " physical pixels; the display takes " +
                    (quantity == Quantity::Size ? "sizes" : "positions") + " from " + number(low) + " to " +
                    number(high));
    return {};
}

}  // namespace

const char* first_member(Quantity quantity) {
    return quantity == Quantity::Size ? "width" : "x";
}

const char* second_member(Quantity quantity) {
    return quantity == Quantity::Size ? "height" : "y";
}

Result<LogicalPair> to_window_units(const Extent& value, Quantity quantity, double scale) {
    // A scale that is not finite and positive counts as 1.
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    if (auto ok = check_member(first_member(quantity), value.first, value.logical, quantity, scale); !ok)
        return fail(ok.error());
    if (auto ok = check_member(second_member(quantity), value.second, value.logical, quantity, scale); !ok)
        return fail(ok.error());
    if (value.logical) return LogicalPair{value.first, value.second};
    return LogicalPair{value.first / scale, value.second / scale};
}

}  // namespace quor::window
