#pragma once
#include "platform/platform.hpp"

namespace quor::app {

// Puts the window at the top centre of the monitor it is on; a window on no monitor stays where it is.
void place_at_top_centre(platform::Window& window);

}  // namespace quor::app
