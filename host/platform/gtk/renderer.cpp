/*
 * Decides, before any web process starts, whether WebKit paints on the CPU, using facts read from
 * the environment and /dev/dri. draws_backdrop_blur uses the same facts.
 */
#include "platform/gtk/renderer.hpp"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace quor::platform::gtk {

namespace {

bool has_render_node() {
    std::error_code error;
    // With the error_code overload, a missing or unreadable /dev/dri yields no entries and false,
    // instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

// Mesa reads any value but "0" and "false" as on.
bool truthy(const char* value) {
    return value && *value && g_strcmp0(value, "0") != 0 && g_ascii_strcasecmp(value, "false") != 0;
}

}  // namespace

std::optional<std::string> cpu_painting_setting(const GraphicsFacts& facts) {
    if (facts.user_choice) return std::nullopt;
    // For example, no renderD node, or LIBGL_ALWAYS_SOFTWARE=1, gives "1".
    if (!facts.render_node || facts.software_gl) return "1";
    return std::nullopt;
}

bool draws_backdrop_blur(const GraphicsFacts& facts, bool translucent) {
    if (!translucent) return true;
    // WebKit paints on the CPU for any value of its variable but "0".
    const bool cpu = facts.user_choice ? *facts.user_choice != "0" : cpu_painting_setting(facts).has_value();
    return !cpu && facts.render_node && !facts.software_gl;
}

GraphicsFacts choose_renderer() {
    GraphicsFacts facts;
    if (const char* own = g_getenv(kCpuPaintingVariable)) facts.user_choice = own;
    facts.render_node = has_render_node();
    facts.software_gl = truthy(g_getenv("LIBGL_ALWAYS_SOFTWARE"));
    // Only reached when the user set nothing, because a user choice makes the setting empty.
    if (const auto value = cpu_painting_setting(facts)) g_setenv(kCpuPaintingVariable, value->c_str(), FALSE);
    return facts;
}

}  // namespace quor::platform::gtk
