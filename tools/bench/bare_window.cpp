// The engine's floor: a WebKitGTK window the size of the app's showing a trivial page, nothing else.
//   quor-bench-bare-window [--translucent] [--uri URI]
//   --translucent: an RGBA window with a see-through page, as the app's; --uri: another page instead of the trivial
//   one, to find out what a document costs in the engine alone.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr const char* kPage =
    "<!DOCTYPE html><html><head><meta charset=utf-8><style>html{background:transparent}"
    "body{font:28px sans-serif;margin:0;padding:24px;min-height:100vh;box-sizing:border-box;color:#222;"
    "background:rgba(255,255,255,.9)}</style></head><body><h1>Quor Prompter</h1><p>A trivial page.</p></body></html>";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    bool translucent = false;
    const char* uri = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--translucent")) translucent = true;
        else if (!std::strcmp(argv[i], "--uri") && i + 1 < argc) uri = argv[++i];
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK");
    gtk_window_set_default_size(GTK_WINDOW(window), 425, 270);
    GtkWidget* view = webkit_web_view_new();
    if (translucent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (uri)
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    else
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
