/*
 * Sets a 40 ms capture fragment length in the environment, keeping any user value.
 */
#include "platform/gtk/capture_buffering.hpp"

#include <glib.h>

namespace quor::platform::gtk {

void choose_capture_buffering() {
    g_setenv("PULSE_LATENCY_MSEC", "40", FALSE);
}

}  // namespace quor::platform::gtk
