#include "app/placement.hpp"

#include <cmath>

namespace quor::app {

void place_at_top_centre(platform::Window& window) {
    const auto monitor = window.current_monitor();
    if (!monitor) return;
    const double scale = monitor->scale_factor;
    const double width = static_cast<double>(window.inner_size().width);
    // From the monitor's own origin, so that a window on a second monitor opens on that monitor.
    const double offset = std::trunc((static_cast<double>(monitor->size.width) / scale - width / scale) * 0.5);
    window.set_position(
        {static_cast<double>(monitor->position.x) / scale + offset, static_cast<double>(monitor->position.y) / scale});
}

}  // namespace quor::app
