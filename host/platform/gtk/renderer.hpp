#pragma once
// How WebKit paints the page. Where the only GL is a software rasteriser, Skia painting on the CPU is much quicker
// to a first frame and to each scrolled one, and keeps accelerated compositing, so the window stays translucent.
#include <optional>
#include <string>

namespace quor::platform::gtk {

inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

struct GraphicsFacts {
    std::optional<std::string> user_choice;  // the user's own value of kCpuPaintingVariable
    bool render_node = false;                // a GPU the user may render with (/dev/dri/renderD*)
    bool software_gl = false;                // Mesa told to rasterise in software (LIBGL_ALWAYS_SOFTWARE)
};

// The value to give kCpuPaintingVariable, or nothing to leave WebKit to its default (the GPU).
std::optional<std::string> cpu_painting_setting(const GraphicsFacts& facts);

// Whether WebKit draws the page's backdrop blurs. In a translucent window it leaves them out unless it paints on a
// GPU (tried without one: not drawn with CPU painting, nor on a software GL); in an opaque window it draws them.
bool draws_backdrop_blur(const GraphicsFacts& facts, bool translucent);

// Reads the facts of this machine and sets the variable for the web processes to come; answers those facts.
GraphicsFacts choose_renderer();

}  // namespace quor::platform::gtk
