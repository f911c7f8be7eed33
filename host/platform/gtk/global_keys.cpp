// Global shortcuts on X11 through keybinder, which grabs the key on the root window for every lock-key state.
#include "platform/global_keys.hpp"

#include <X11/XKBlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <utility>
#include <vector>

#include "platform/gtk/session.hpp"

namespace quor::platform {

namespace {

class KeybinderKeys final : public GlobalKeys {
public:
    ~KeybinderKeys() override {
        release_all();
        if (root_) gdk_window_remove_filter(root_, &KeybinderKeys::on_root_event, this);
    }

    // The app runs through XWayland on a Wayland desktop, where an X grab only hears keys while an X window has the
    // focus: the display alone would claim a global reach it doesn't have.
    bool available() override {
        GdkDisplay* display = gdk_display_get_default();
        return display && GDK_IS_X11_DISPLAY(display) && !gtk::wayland_session();
    }

    Grab grab(const std::string& accelerator, std::function<void()> pressed) override {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
        // A key without Ctrl, Alt or Super would be taken from every program on the desktop.
        constexpr auto kCommandMods = GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                                                      GDK_MOD4_MASK | GDK_META_MASK | GDK_HYPER_MASK);
        if (key == 0 || (mods & kCommandMods) == 0) return Grab::Invalid;
        for (const auto& b : bindings_)
            if (b->key == key && b->mods == mods) return Grab::Duplicate;
        if (!initialised_) {
            keybinder_init();
            // Match the keys as pressed ("<Control><Shift>1"), not the symbols they produce ("<Control>exclam"):
            // the same combination then works on every layout.
            keybinder_set_use_cooked_accelerators(FALSE);
            watch_releases();
            initialised_ = true;
        }
        auto binding = std::make_unique<Binding>(Binding{accelerator, key, mods, std::move(pressed)});
        if (!keybinder_bind(accelerator.c_str(), &KeybinderKeys::on_key, binding.get())) return Grab::Taken;
        bindings_.push_back(std::move(binding));
        return Grab::Grabbed;
    }

    void release_all() override {
        for (const auto& b : bindings_) keybinder_unbind(b->accelerator.c_str(), &KeybinderKeys::on_key);
        bindings_.clear();
    }

private:
    struct Binding {
        std::string accelerator;
        guint key;
        GdkModifierType mods;
        std::function<void()> pressed;
        bool held = false;  // pressed and not yet released: further presses are the server's key repeat
    };

    // A held shortcut would otherwise fire at the key repeat rate and, for pause, toggle back and forth. With
    // detectable auto-repeat the server sends repeats as presses without releases in between. Only our grabs send
    // key events to the root window, and a grab lasts until its key is released, so any release ends the hold:
    // matching keycodes instead could miss it after a keymap change and leave the shortcut dead.
    void watch_releases() {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display)) return;
        XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display), True, nullptr);
        root_ = gdk_get_default_root_window();
        gdk_window_add_filter(root_, &KeybinderKeys::on_root_event, this);
    }

    static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
        const auto* event = static_cast<XEvent*>(xevent);
        if (event->type == KeyRelease)
            for (const auto& b : static_cast<KeybinderKeys*>(data)->bindings_) b->held = false;
        return GDK_FILTER_CONTINUE;
    }

    static void on_key(const char*, void* data) {
        auto* binding = static_cast<Binding*>(data);
        if (std::exchange(binding->held, true)) return;
        binding->pressed();
    }

    std::vector<std::unique_ptr<Binding>> bindings_;  // stable addresses: keybinder holds them as user data
    bool initialised_ = false;
    GdkWindow* root_ = nullptr;  // owned by GDK
};

}  // namespace

std::unique_ptr<GlobalKeys> create_global_keys() {
    return std::make_unique<KeybinderKeys>();
}

}  // namespace quor::platform
