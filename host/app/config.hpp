#pragma once
// The compiled-in configuration: identity, the window definition, the security policy, bundle and
// services' sections. Built once at start-up and never changed.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quor::app {

struct Identity {
    std::string product_name = "Quor Prompter";
    std::string version;  // from the build
    std::string identifier = "com.quor.quorprompter";
    std::string description = "Quor Prompter";
};

struct WindowDefinition {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    bool drag_drop_enabled = false;
    std::optional<double> x, y;
    double width = 425, height = 270;
    std::optional<double> min_width = 300, min_height = 200;
    std::optional<double> max_width, max_height;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    std::string title = "Quor Prompter";
    bool fullscreen = false, maximized = false;
    bool focus = true, visible = true, transparent = true, decorations = false;
    bool always_on_top = true, always_on_bottom = false, visible_on_all_workspaces = false;
    bool content_protected = true, skip_taskbar = true;
    std::optional<std::string> theme;  // follows the system when unset
    bool accept_first_mouse = false, shadow = false, incognito = false, use_https_scheme = false;
    bool allow_link_preview = true, zoom_hotkeys_enabled = false;
};

struct Config {
    Identity identity;
    std::vector<WindowDefinition> windows;
    std::string security_policy;
    std::vector<std::string> icons;
    std::map<std::string, nlohmann::json> services;  // "deep-link", "updater"
};

// The configuration of this build, with the remote hosts and update settings of the build.
Config build_config();

}  // namespace quor::app
