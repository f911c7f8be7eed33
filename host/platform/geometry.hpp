#pragma once
#include <cstdint>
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
