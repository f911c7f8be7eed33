#pragma once
// The desktop portal's GlobalShortcuts (KDE Plasma, and GNOME from the release that offers it): a session, our
// actions bound in it with the preferred triggers, and their presses.
#include <gio/gio.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop_shortcuts.hpp"
#include "platform/gtk/gobject.hpp"

namespace quor::platform::gtk {

// Main thread only. Every D-Bus call is asynchronous; leaving cancels what is under way and ends the subscriptions.
class PortalShortcuts {
public:
    struct Hooks {
        std::function<void(const std::string& id)> pressed;  // once per press
        std::function<void()> bound;                         // bound() or triggers() changed
    };
    // Starts at once when the session is Wayland and the portal reports the interface; does nothing otherwise.
    PortalShortcuts(GDBusConnection* bus, std::vector<DesktopShortcuts::Action> actions, Hooks hooks);
    ~PortalShortcuts();
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    bool bound() const { return bound_; }
    const std::map<std::string, std::string>& triggers() const { return triggers_; }

private:
    using ResponseStep = void (PortalShortcuts::*)(guint32 response, GVariant* results);

    void create_session();
    void bind_shortcuts();
    void on_session(guint32 response, GVariant* results);
    void on_bound(guint32 response, GVariant* results);
    void read_triggers(GVariant* shortcuts);
    // Subscribes to the Response of the request `token` names, then sends the call that makes it.
    void request(const char* method, GVariant* parameters, const std::string& token, ResponseStep step);
    void subscribe_session_signals();

    static void on_version(GObject* source, GAsyncResult* result, gpointer self);
    static void on_request_sent(GObject* source, GAsyncResult* result, gpointer self);
    static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                            gpointer self);
    static void on_session_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                  GVariant* parameters, gpointer self);

    Ref<GDBusConnection> bus_;
    Ref<GCancellable> cancel_;
    std::vector<DesktopShortcuts::Action> actions_;
    Hooks hooks_;
    std::string sender_;  // our unique name as the portal writes it in object paths
    guint response_subscription_ = 0;
    ResponseStep response_step_ = nullptr;
    std::vector<guint> session_subscriptions_;
    std::string session_;
    std::vector<std::string> held_;  // pressed and not yet released: a repeat is the same press
    std::map<std::string, std::string> triggers_;
    bool bound_ = false;
    unsigned tokens_ = 0;
};

// The portal's form of a toolkit accelerator: "<Control><Alt>p" → "CTRL+ALT+p"; empty when it is not one.
std::string portal_trigger(const std::string& accelerator);

}  // namespace quor::platform::gtk
