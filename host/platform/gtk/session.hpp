#pragma once
#include <glib.h>

#include <string_view>

namespace quor::platform::gtk {

// The desktop session is Wayland, even when the app itself runs through XWayland.
inline bool wayland_session() {
    const char* display = g_getenv("WAYLAND_DISPLAY");
    const char* session = g_getenv("XDG_SESSION_TYPE");
    return (display && *display) || (session && std::string_view(session) == "wayland");
}

}  // namespace quor::platform::gtk
