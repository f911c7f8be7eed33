/*
 * Decides which page commands a caller may run. A Capability maps each full command name, such as
 * "window.set_size", to a list of permissions, each a window-label glob plus an origin kind.
 * allows finds the name and accepts the caller if any permission has the caller's origin and a
 * pattern matching the caller's window label. main_window_capability builds the fixed table by
 * joining each group and command with a dot.
 */
#include "bridge/capability.hpp"

namespace quor::bridge {

// Walks label and pattern together; on a mismatch after a '*', the star is retried covering one
// more label character. Example: "m*n" against "main": 'm' matches, '*' sets star=1 and mark=1,
// 'n' then fails on 'a' and 'i', each time moving mark on, until mark=3 where 'n' matches and both
// are used up, so true.
bool LabelPattern::matches(std::string_view label) const {
    // Iterative glob match with back-tracking to the last '*'.
    size_t p = 0, l = 0, star = std::string::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern_.size() && (pattern_[p] == '?' || pattern_[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern_.size() && pattern_[p] == '*') {
            star = p++;
            mark = l;
        } else if (star != std::string::npos) {
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern_.size() && pattern_[p] == '*') ++p;
    // Stars left at the pattern's end match nothing, so "main*" also matches "main"; an empty
    // label matches only an empty or all-star pattern.
    return p == pattern_.size();
}

// Duplicates are kept: allowing a command twice stores two permissions, and allows accepts if
// either fits.
void Capability::allow(std::string command, Permission permission) {
    entries_[std::move(command)].push_back(std::move(permission));
}

// A command with no entry is refused; the transparent comparator lets the string_view be looked up
// without building a string.
bool Capability::allows(std::string_view command, const Caller& caller) const {
    const auto it = entries_.find(command);
    if (it == entries_.end()) return false;
    for (const auto& p : it->second)
        if (p.origin == caller.origin && p.window.matches(caller.window)) return true;
    return false;
}

// A name belongs to a group only when the group is followed by a dot: "window" yields
// "window.close" but not "window" itself, and "win" yields nothing from it. Names come back in the
// map's sorted order.
std::vector<std::string> Capability::commands_in(std::string_view group) const {
    std::vector<std::string> out;
    for (const auto& [name, _] : entries_)
        if (name.size() > group.size() && name.starts_with(group) && name[group.size()] == '.') out.push_back(name);
    return out;
}

// Each group lists bare command names; the loop below prefixes them with the group and a dot.
Capability main_window_capability() {
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> groups = {
        {"window",
         {"close",
          "minimize",
          "set_size",
          "set_position",
          "inner_size",
          "scale_factor",
          "current_monitor",
          "set_focus",
          "start_dragging",
          "toggle_maximize",
          "available_monitors",
          "cursor_position",
          "get_all_windows",
          "inner_position",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "monitor_from_point",
          "theme",
          "title",
          "set_always_on_top",
          "set_content_protected",
          "set_theme",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible"}},
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
        {"deep_link", {"get_current"}},
        {"permissions",
         {"check_microphone", "request_microphone", "check_camera", "request_camera", "check_accessibility",
          "request_accessibility", "check_screen_recording", "request_screen_recording", "check_input_monitoring",
          "request_input_monitoring", "check_full_disk_access", "request_full_disk_access"}},
        {"updater", {"check", "download_and_install", "download", "install"}},
        {"shortcuts", {"configure"}},
        {"follow", {"start", "audio", "seek", "stop"}},
        {"app",
         {"bundle_type", "identifier", "name", "host_version", "version", "register_listener", "remove_listener"}},
        {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"menu",
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "text",
          "set_text",
          "set_enabled",
          "is_enabled",
          "set_checked",
          "is_checked",
          "set_icon",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_window_menu",
          "set_as_app_windows_menu",
          "set_as_app_help_menu"}},
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_title",
          "set_tooltip", "set_visible", "set_temp_dir_path", "set_show_menu_on_left_click"}},
        {"resources", {"close"}},
    };
    Capability c;
    // Every entry gets the same permission: the pattern "main" has no wildcards, so only a window
    // labelled exactly "main" qualifies, and only Local callers, so every Remote caller is
    // refused.
    for (const auto& [group, commands] : groups)
        for (std::string_view command : commands)
            c.allow(std::string(group) + "." + std::string(command), Permission{LabelPattern("main"), Origin::Local});
    return c;
}

}  // namespace quor::bridge
