// The portal answers each call with a request object and sends the result later as that request's Response signal.
// The request's path follows from our bus name and a token we choose, so we listen there before calling: a fast
// portal could answer before the call returns.
#include "platform/gtk/portal_shortcuts.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/gtk/session.hpp"

namespace quor::platform::gtk {

namespace {

// The portal's well-known bus name, its object path and the interface every call and signal uses.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

}  // namespace

// Parses the accelerator, lowers the key and writes the modifiers in a fixed order: CTRL, ALT,
// SHIFT, LOGO, whatever order the input used. For "<Shift>P" the key is lowered to p, giving
// "SHIFT+p". Text that does not parse leaves key at 0, and the result is empty.
std::string portal_trigger(const std::string& accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
    const char* name = key ? gdk_keyval_name(gdk_keyval_to_lower(key)) : nullptr;
    if (!name) return {};
    std::string out;
    if (mods & GDK_CONTROL_MASK) out += "CTRL+";
    if (mods & GDK_MOD1_MASK) out += "ALT+";
    if (mods & GDK_SHIFT_MASK) out += "SHIFT+";
    // Super and Mod4 both map to one LOGO, written once even when both are set.
    if (mods & (GDK_SUPER_MASK | GDK_MOD4_MASK)) out += "LOGO+";
    return out + name;
}

// Steps through a chain of asynchronous calls: the version query, then create_session, then
// on_session, then bind_shortcuts, then on_bound. Any failure stops the chain silently, and bound_
// stays false.
PortalShortcuts::PortalShortcuts(GDBusConnection* bus, std::vector<DesktopShortcuts::Action> actions, Hooks hooks)
    : bus_(Ref<GDBusConnection>::retain(bus)),
      cancel_(Ref<GCancellable>::adopt(g_cancellable_new())),
      actions_(std::move(actions)),
      hooks_(std::move(hooks)) {
    // On X11 the key grabs reach every program: the portal would only add a second way to the same press.
    if (!bus_ || !wayland_session()) return;
    const char* unique = g_dbus_connection_get_unique_name(bus_.get());
    // The portal's request paths use our unique name without its leading ':' and with dots as
    // underscores, so ":1.42" becomes "1_42".
    if (!unique || *unique != ':') return;
    sender_ = unique + 1;
    std::ranges::replace(sender_, '.', '_');
    // The version value is never read. A reply only shows that the portal offers the interface.
    g_dbus_connection_call(bus_.get(), kPortal, kPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                           -1, cancel_.get(), &PortalShortcuts::on_version, this);
}

// Cancelling first makes pending calls finish with an error. on_version then leaves self alone,
// and on_request_sent never gets it. Unsubscribing keeps any signal from reaching a destroyed
// object. The Close call has no cancellable and no callback, because nothing is left to receive
// its reply.
PortalShortcuts::~PortalShortcuts() {
    g_cancellable_cancel(cancel_.get());
    if (!bus_) return;
    if (response_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), response_subscription_);
    for (guint id : session_subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
    // The desktop lets the keys go with the session; it would also close it when we leave the bus.
    if (!session_.empty())
        g_dbus_connection_call(bus_.get(), kPortal, session_.c_str(), "org.freedesktop.portal.Session", "Close",
                               nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// A finished call whose object may be gone: cancelled calls end here too, so `self` is touched only on success.
void PortalShortcuts::on_version(GObject* source, GAsyncResult* result, gpointer self) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) static_cast<PortalShortcuts*>(self)->create_session();  // no portal, or one without the interface
}

// Its user data is nullptr, so it never reaches the object. A cancellation comes from the
// destructor and is not reported.
void PortalShortcuts::on_request_sent(GObject* source, GAsyncResult* result, gpointer) {
    // The outcome comes as the Response; a refused call leaves the shortcuts unbound.
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        g_warning("The desktop portal refused the global shortcuts: %s", error->message);
}

// Only one request waits at a time: a new one drops the previous subscription and its step. With
// sender_ "1_42" and token "quor1", the path is
// /org/freedesktop/portal/desktop/request/1_42/quor1.
void PortalShortcuts::request(const char* method, GVariant* parameters, const std::string& token, ResponseStep step) {
    const std::string path = std::string(kPath) + "/request/" + sender_ + "/" + token;
    if (response_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), response_subscription_);
    response_step_ = step;
    response_subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalShortcuts::on_response, this, nullptr);
    // The reply's object path is not read, since the path was already worked out above.
    g_dbus_connection_call(bus_.get(), kPortal, kPath, kInterface, method, parameters, G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(), &PortalShortcuts::on_request_sent, nullptr);
}

// Takes the step and ends the subscription before running the step. The step may send the next
// request, as on_session does through bind_shortcuts. Unsubscribing after the step would remove
// that new subscription instead.
void PortalShortcuts::on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                                  GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalShortcuts*>(data);
    // A malformed Response is ignored, and the subscription stays in place for a proper one.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 response = 0;
    g_autoptr(GVariant) results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    const ResponseStep step = std::exchange(self->response_step_, nullptr);
    g_dbus_connection_signal_unsubscribe(self->bus_.get(), std::exchange(self->response_subscription_, 0));
    if (step) (self->*step)(response, results);
}

void PortalShortcuts::create_session() {
    // The counter gives each request a fresh token. The same token also names the session.
    const std::string token = "quor" + std::to_string(++tokens_);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
    request("CreateSession", g_variant_new("(a{sv})", &options), token, &PortalShortcuts::on_session);
}

// Keeps the session handle, listens for the session's signals before binding so none are missed,
// then binds the actions.
void PortalShortcuts::on_session(guint32 response, GVariant* results) {
    if (response != 0) return;  // the user or the desktop declined
    g_autoptr(GVariant) handle = g_variant_lookup_value(results, "session_handle", nullptr);
    // A string in the documented interface; some portals send an object path.
    if (!handle || !(g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
                     g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH)))
        return;
    session_ = g_variant_get_string(handle, nullptr);
    subscribe_session_signals();
    bind_shortcuts();
}

// One subscription covers every signal of the interface. on_session_signal sorts them by name and
// by session path.
void PortalShortcuts::subscribe_session_signals() {
    // Only the portal's own signals: any other client could send one with our session's path.
    session_subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_.get(), kPortal, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &PortalShortcuts::on_session_signal, this, nullptr));
}

// Sends every action with its description. The preferred_trigger is added only when the
// accelerator converts, so an action whose accelerator converts to an empty string goes without
// one. The empty string is the parent window.
void PortalShortcuts::bind_shortcuts() {
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& action : actions_) {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(action.description.c_str()));
        if (const std::string trigger = portal_trigger(action.preferred); !trigger.empty())
            g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
        g_variant_builder_add(&shortcuts, "(sa{sv})", action.id.c_str(), &props);
    }
    const std::string token = "quor" + std::to_string(++tokens_);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), token,
            &PortalShortcuts::on_bound);
}

// bound_ is set and the hook fires even when the reply carries no shortcuts, leaving triggers_ as
// it was.
void PortalShortcuts::on_bound(guint32 response, GVariant* results) {
    if (response != 0) return;
    if (g_autoptr(GVariant) shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")))
        read_triggers(shortcuts);
    bound_ = true;
    hooks_.bound();
}

// Rebuilds the map from the portal's list. An action whose trigger description is missing or empty
// has no entry. id points into shortcuts and is copied into the key. Each props is a new
// reference, dropped after use.
void PortalShortcuts::read_triggers(GVariant* shortcuts) {
    triggers_.clear();
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
        const char* trigger = nullptr;
        if (g_variant_lookup(props, "trigger_description", "&s", &trigger) && *trigger) triggers_[id] = trigger;
        g_variant_unref(props);
    }
}

// ShortcutsChanged replaces the triggers. Activated and Deactivated are turned into single
// presses. Any other signal, a wrong signature, another session or an id outside actions_ is
// ignored.
void PortalShortcuts::on_session_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalShortcuts*>(data);
    const std::string_view name = signal;
    if (name == "ShortcutsChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) {
        const char* session = nullptr;
        g_autoptr(GVariant) shortcuts = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
        // Comparing a const char* with std::string compares their contents.
        if (session != self->session_) return;
        self->read_triggers(shortcuts);
        self->hooks_.bound();
        return;
    }
    if ((name != "Activated" && name != "Deactivated") ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
        return;
    const char* session = nullptr;
    const char* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (session != self->session_ || !std::ranges::any_of(self->actions_, [&](const auto& a) { return a.id == id; }))
        return;
    // held_ keeps a press counted once. For example, Activated, Activated, Deactivated, Activated
    // fires pressed twice. A Deactivated for an id that is not held changes nothing.
    auto& held = self->held_;
    const auto it = std::ranges::find(held, id);
    if (name == "Deactivated") {
        if (it != held.end()) held.erase(it);
        return;
    }
    // A desktop may repeat Activated while the keys stay down, as the X server repeats presses.
    if (it != held.end()) return;
    held.emplace_back(id);
    self->hooks_.pressed(id);
}

}  // namespace quor::platform::gtk
