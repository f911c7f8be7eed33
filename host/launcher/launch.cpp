// The executable people start. When the app already runs on this session bus, the links are
// handed to it here, without loading the toolkit and the web engine (most of a start's cost); otherwise this
// process becomes the full app that sits beside it.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "launcher/launch.hpp"
#include "services/deep_link/config.hpp"

namespace {

// What GApplication sends along with a remote Open or Activate.
GVariant* platform_data() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_autofree char* cwd = g_get_current_dir();
    g_variant_builder_add(&builder, "{sv}", "cwd", g_variant_new_bytestring(cwd));
    const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
    if (startup_id && *startup_id && g_utf8_validate(startup_id, -1, nullptr))
        g_variant_builder_add(&builder, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
    return g_variant_builder_end(&builder);
}

// True once the running instance has taken the request; false when there is none to take it (or no bus, or no
// display), and the full app has to decide.
bool hand_over(int argc, char** argv) {
    // Without a display the full app fails with its own message and status, running instance or not.
    const char* x11 = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;

    const quor::app::Config config = quor::app::build_config();
    const auto section = config.services.find("deep-link");
    const auto links =
        quor::deep_link::read_config(section == config.services.end() ? nlohmann::json() : section->second);
    if (!links) return false;
    const std::string& id = config.identity.identifier;
    if (!g_application_id_is_valid(id.c_str())) return false;

    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return false;

    std::string path = "/" + id;  // where GApplication exports the id
    std::ranges::replace(path, '.', '/');
    std::ranges::replace(path, '-', '_');
    const std::vector<std::string> schemes = links->schemes();

    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
    bool any = false;
    for (int i = 1; i < argc; ++i) {
        if (!quor::deep_link::is_link(argv[i], schemes)) continue;
        const std::string link = quor::deep_link::link_text(argv[i]);
        g_autoptr(GFile) file = g_file_new_for_commandline_arg(link.c_str());
        g_autofree char* uri = g_file_get_uri(file);
        g_variant_builder_add(&uris, "s", uri);
        any = true;
    }
    GVariant* parameters = any ? g_variant_new("(@ass@a{sv})", g_variant_builder_end(&uris), "", platform_data())
                               : g_variant_new("(@a{sv})", platform_data());
    if (!any) g_variant_builder_clear(&uris);

    // Waiting for the answer tells a taken request from a name that went away, and paces a burst of starts to
    // what the running instance can take.
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, id.c_str(), path.c_str(), "org.gtk.Application", any ? "Open" : "Activate",
                                    parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
    return reply != nullptr;
}

}  // namespace

namespace quor::launcher {

int run(int argc, char** argv, const char* host_name) {
    if (hand_over(argc, argv)) return 0;

    // The full app beside this file, with the same arguments and environment; it keeps its own single-instance
    // logic, so a start racing another still ends in one instance.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "cannot find the application: %s\n", ec.message().c_str());
        return 101;
    }
    const std::string host = (self.parent_path() / host_name).string();
    execv(host.c_str(), argv);
    std::fprintf(stderr, "cannot start the application %s: %s\n", host.c_str(), std::strerror(errno));
    return 101;
}

}  // namespace quor::launcher
