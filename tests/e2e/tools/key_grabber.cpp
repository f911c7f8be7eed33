// Another X client that holds a global shortcut, as a desktop's own key daemon would: `quor-key-grabber <accel>`
// (GTK accelerator form) grabs that key on the root window, prints "grabbed" once the server has agreed, and keeps
// it until killed. Its small window, titled "quor-key-grabber", can also take the focus away from the app.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <initializer_list>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    gtk_init(&argc, &argv);
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(argv[1], &key, &mods);
    if (key == 0) return 2;
    GdkDisplay* display = gdk_display_get_default();
    gdk_keymap_map_virtual_modifiers(gdk_keymap_get_for_display(display), &mods);
    Display* x = gdk_x11_display_get_xdisplay(display);
    const KeyCode code = XKeysymToKeycode(x, key);
    // With and without Caps Lock and Num Lock, like any program that wants the key whatever the lock keys are.
    gdk_x11_display_error_trap_push(display);
    for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(x, code, (mods & 0xff) | locks, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
    if (gdk_x11_display_error_trap_pop(display) != 0) {
        std::puts("refused");
        return 1;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "quor-key-grabber");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 80);
    gtk_window_move(GTK_WINDOW(window), 0, 600);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    std::puts("grabbed");
    std::fflush(stdout);
    gtk_main();
    return 0;
}
