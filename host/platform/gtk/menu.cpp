// The default application menu: actions with the usual accelerators, and a menu model for desktops that show one.
#include "platform/gtk/shell.hpp"

namespace quor::platform::gtk {

namespace {

// Builds one section from label and action pairs and hands back a new GMenu that the caller must
// unref, as append_submenu does. The labels are only read during this call, so a temporary string
// built in the caller's argument list, such as ("About " + name).c_str(), stays valid long enough.
GMenu* section(std::initializer_list<std::pair<const char*, const char*>> items) {
    GMenu* menu = g_menu_new();
    for (const auto& [label, action] : items) g_menu_append(menu, label, action);
    return menu;
}

// Each section becomes an unnamed section of a new submenu. Appending a section or a submenu takes
// a reference of its own, so the unrefs below leave bar as the only owner of sub and of every
// section. An empty list, as for Help, gives an empty submenu.
void append_submenu(GMenu* bar, const char* title, std::initializer_list<GMenu*> sections) {
    GMenu* sub = g_menu_new();
    for (GMenu* s : sections) {
        g_menu_append_section(sub, nullptr, G_MENU_MODEL(s));
        g_object_unref(s);
    }
    g_menu_append_submenu(bar, title, G_MENU_MODEL(sub));
    g_object_unref(sub);
}

}  // namespace

// Registers the app actions, their accelerators and the menubar. Each callback gets this GtkShell
// as user data, passed when the entries are added below.
void GtkShell::install_actions() {
    // Each action acts on the window in front, like the menu items of a desktop application.
#define QUOR_ON_WINDOW(body)                                                \
    +[](GSimpleAction*, GVariant*, gpointer data) {                         \
        if (auto* w = static_cast<GtkShell*>(data)->focused_window()) body; \
    }
// Both macros expand to a capture-less lambda turned into a plain function pointer by the unary
// plus, as GActionEntry needs. When there is no window, nothing happens.
#define QUOR_EDIT(command) QUOR_ON_WINDOW(webkit_web_view_execute_editing_command(w->webview(), command))

    // The lambdas capture nothing, so the table can be static; the shell reaches them only as user
    // data. "hide" and "minimize" do the same thing: both minimise the front window.
    static const GActionEntry entries[] = {
        {"about",
         +[](GSimpleAction*, GVariant*, gpointer data) {
             auto* self = static_cast<GtkShell*>(data);
             auto* w = self->focused_window();
             // The dialog gets the front window as its parent, or no parent when there is no
             // window. The property list ends with nullptr.
             gtk_show_about_dialog(w ? w->gtk_window() : nullptr, "program-name", self->options_.product_name.c_str(),
                                   "version", self->options_.version.c_str(), "logo-icon-name",
                                   self->options_.app_id.c_str(), "comments",
                                   "A teleprompter that floats above your call.", nullptr);
         },
         nullptr,
         nullptr,
         nullptr,
         {}},
        {"quit",
         +[](GSimpleAction*, GVariant*, gpointer data) {
             g_application_quit(G_APPLICATION(static_cast<GtkShell*>(data)->app_.get()));
         },
         nullptr,
         nullptr,
         nullptr,
         {}},
        {"hide", QUOR_ON_WINDOW(w->minimize()), nullptr, nullptr, nullptr, {}},
        {"close-window", QUOR_ON_WINDOW(w->close()), nullptr, nullptr, nullptr, {}},
        {"minimize", QUOR_ON_WINDOW(w->minimize()), nullptr, nullptr, nullptr, {}},
        {"zoom", QUOR_ON_WINDOW(w->toggle_maximize()), nullptr, nullptr, nullptr, {}},
        {"fullscreen",
         QUOR_ON_WINDOW(w->is_fullscreen() ? gtk_window_unfullscreen(w->gtk_window())
                                           : gtk_window_fullscreen(w->gtk_window())),
         nullptr,
         nullptr,
         nullptr,
         {}},
        {"undo", QUOR_EDIT(WEBKIT_EDITING_COMMAND_UNDO), nullptr, nullptr, nullptr, {}},
        {"redo", QUOR_EDIT(WEBKIT_EDITING_COMMAND_REDO), nullptr, nullptr, nullptr, {}},
        {"cut", QUOR_EDIT(WEBKIT_EDITING_COMMAND_CUT), nullptr, nullptr, nullptr, {}},
        {"copy", QUOR_EDIT(WEBKIT_EDITING_COMMAND_COPY), nullptr, nullptr, nullptr, {}},
        {"paste", QUOR_EDIT(WEBKIT_EDITING_COMMAND_PASTE), nullptr, nullptr, nullptr, {}},
        {"select-all", QUOR_EDIT(WEBKIT_EDITING_COMMAND_SELECT_ALL), nullptr, nullptr, nullptr, {}},
    };
#undef QUOR_EDIT
#undef QUOR_ON_WINDOW
    // The actions are added without a prefix; the accelerators and the menu name them with "app.".
    g_action_map_add_action_entries(G_ACTION_MAP(app_.get()), entries, G_N_ELEMENTS(entries), this);

    // Edit keys stay with the webview, which handles them natively.
    const std::pair<const char*, const char*> accels[] = {
        {"app.quit", "<Primary>q"},
        {"app.close-window", "<Primary>w"},
        {"app.minimize", "<Primary>m"},
        {"app.fullscreen", "F11"},
    };
    // Each accelerator is set alone in a one-element list ended by nullptr. Setting a list
    // replaces whatever accelerators the action had.
    for (const auto& [action, accel] : accels) {
        const char* list[] = {accel, nullptr};
        gtk_application_set_accels_for_action(app_.get(), action, list);
    }

    // The product name appears in the first submenu's title and in three of its labels.
    const std::string name = options_.product_name;
    GMenu* bar = g_menu_new();
    append_submenu(
        bar, name.c_str(),
        {section({{("About " + name).c_str(), "app.about"}}), section({{("Hide " + name).c_str(), "app.hide"}}),
         section({{("Quit " + name).c_str(), "app.quit"}})});
    append_submenu(bar, "File", {section({{"Close Window", "app.close-window"}})});
    append_submenu(
        bar, "Edit",
        {section({{"Undo", "app.undo"}, {"Redo", "app.redo"}}),
         section(
             {{"Cut", "app.cut"}, {"Copy", "app.copy"}, {"Paste", "app.paste"}, {"Select All", "app.select-all"}})});
    append_submenu(bar, "View", {section({{"Toggle Full Screen", "app.fullscreen"}})});
    append_submenu(bar, "Window",
                   {section({{"Minimize", "app.minimize"}, {"Zoom", "app.zoom"}}),
                    section({{"Close Window", "app.close-window"}})});
    append_submenu(bar, "Help", {});
    // The application keeps its own reference to the model, so the unref below does not free it.
    gtk_application_set_menubar(app_.get(), G_MENU_MODEL(bar));
    g_object_unref(bar);
}

}  // namespace quor::platform::gtk
