#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quor::platform {

struct LogicalSize {
    double width = 0, height = 0;
};
struct LogicalPosition {
    double x = 0, y = 0;
};
struct PhysicalSize {
    std::int64_t width = 0, height = 0;
};
struct PhysicalPosition {
    std::int64_t x = 0, y = 0;
};

struct Monitor {
    std::optional<std::string> name;
    PhysicalSize size;
    PhysicalPosition position;
    PhysicalPosition work_position;
    PhysicalSize work_size;
    double scale_factor = 1;
};

// A window's outer frame in logical desktop coordinates.
struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
};

// The nearest integer, saturated at the type's range (NaN gives 0): the one way a coordinate becomes an integer,
// since converting an out-of-range double is undefined.
template <class Int>
Int round_to(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    // The maximum may not be exact as a double; anything at or above it saturates.
    if (r >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(r);
}

inline void to_json(nlohmann::json& j, const PhysicalSize& s) {
    j = {{"width", s.width}, {"height", s.height}};
}
inline void to_json(nlohmann::json& j, const PhysicalPosition& p) {
    j = {{"x", p.x}, {"y", p.y}};
}
inline void to_json(nlohmann::json& j, const Monitor& m) {
    j = {{"name", m.name ? nlohmann::json(*m.name) : nlohmann::json(nullptr)},
         {"size", m.size},
         {"position", m.position},
         {"workArea", {{"position", m.work_position}, {"size", m.work_size}}},
         {"scaleFactor", m.scale_factor}};
}

}  // namespace quor::platform
