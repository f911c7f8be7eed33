#include "platform/gtk/window.hpp"

#include <cmath>
#include <memory>
#include <utility>

namespace quor::platform::gtk {

namespace {

// The page's reply, answered once on the main thread, which is also where its WebKit objects are released: the
// last reference to this record may well go on a pool thread. One left unanswered because the loop ended first
// is leaked on purpose, since WebKit must not be touched from that thread.
struct PendingReply {
    JSCContext* context;
    WebKitScriptMessageReply* reply;

    PendingReply(JSCContext* ctx, WebKitScriptMessageReply* r)
        : context(JSC_CONTEXT(g_object_ref(ctx))), reply(webkit_script_message_reply_ref(r)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(bool ok, const nlohmann::json& payload) {
        if (!reply) return;
        const nlohmann::json body = {{"ok", ok}, {"payload", payload}};
        const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        Ref<JSCValue> value = Ref<JSCValue>::adopt(jsc_value_new_from_json(context, text.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
        webkit_script_message_reply_unref(std::exchange(reply, nullptr));
        g_object_unref(std::exchange(context, nullptr));
    }
};

}  // namespace

std::optional<Monitor> monitor_record(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor m;
    if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
    m.size = {std::int64_t{geometry.width} * scale, std::int64_t{geometry.height} * scale};
    m.position = {std::int64_t{geometry.x} * scale, std::int64_t{geometry.y} * scale};
    m.work_size = {std::int64_t{work.width} * scale, std::int64_t{work.height} * scale};
    m.work_position = {std::int64_t{work.x} * scale, std::int64_t{work.y} * scale};
    m.scale_factor = scale;
    return m;
}

OverlayWindow::OverlayWindow(GtkApplication* app, WebKitWebContext* context, const WindowSpec& spec, bool automation,
                             Hooks hooks)
    : label_(spec.definition.label), definition_(spec.definition), hooks_(std::move(hooks)) {
    const auto& def = definition_;
    window_ = GTK_WINDOW(gtk_application_window_new(app));
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
    gtk_window_set_title(window_, def.title.c_str());
    gtk_window_set_decorated(window_, def.decorations);
    gtk_window_set_resizable(window_, def.resizable);
    gtk_window_set_deletable(window_, def.closable);
    gtk_window_set_skip_taskbar_hint(window_, def.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, def.skip_taskbar);
    gtk_window_set_focus_on_map(window_, def.focus);
    gtk_window_set_accept_focus(window_, TRUE);
    set_always_on_top(def.always_on_top);
    if (def.always_on_bottom) gtk_window_set_keep_below(window_, TRUE);
    if (def.transparent) {
        // An RGBA visual lets the page's transparent areas show the desktop (with a compositor running).
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }
    gtk_window_set_default_size(window_, static_cast<int>(def.width), static_cast<int>(def.height));
    if (def.min_width || def.min_height || def.max_width || def.max_height) {
        GdkGeometry geometry{};
        int mask = 0;
        if (def.min_width || def.min_height) {
            geometry.min_width = static_cast<int>(def.min_width.value_or(0));
            geometry.min_height = static_cast<int>(def.min_height.value_or(0));
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (def.max_width || def.max_height) {
            geometry.max_width = static_cast<int>(def.max_width.value_or(G_MAXSHORT));
            geometry.max_height = static_cast<int>(def.max_height.value_or(G_MAXSHORT));
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
    }
    if (def.x && def.y)
        gtk_window_move(window_, static_cast<int>(*def.x), static_cast<int>(*def.y));
    else
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

    content_manager_ = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const auto& source : spec.startup_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_manager_.get(), script);
        webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(), "ipc", nullptr);
    g_signal_connect(content_manager_.get(), "script-message-with-reply-received::ipc", G_CALLBACK(on_message), this);

    Ref<WebKitSettings> settings = Ref<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_webaudio(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);

    webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content_manager_.get(), "settings", settings.get(),
                                            "is-controlled-by-automation", automation, nullptr));
    if (def.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(webview_, &clear);
    }
    g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(webview_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(webview_, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(webview_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(webview_, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
    webkit_web_view_load_uri(webview_, spec.url.c_str());
    if (def.visible) {
        gtk_widget_show_all(GTK_WIDGET(window_));
        if (def.focus) gtk_widget_grab_focus(GTK_WIDGET(webview_));
    }
}

OverlayWindow::~OverlayWindow() {
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(webview_, this);
        g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

gboolean OverlayWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
    auto* self = static_cast<OverlayWindow*>(data);
    auto pending = std::make_shared<PendingReply>(jsc_value_get_context(value), reply);
    PageMessage message{self->label_, self->label_, {}, nullptr};
    if (const char* uri = webkit_web_view_get_uri(self->webview_)) message.page_url = uri;
    g_autofree char* json_text = jsc_value_to_json(value, 0);
    message.body = json_text ? nlohmann::json::parse(json_text, nullptr, false) : nlohmann::json();
    if (message.body.is_discarded()) message.body = nullptr;
    self->hooks_.message(message, [pending](bool ok, nlohmann::json payload) { pending->answer(ok, payload); });
    return TRUE;
}

void OverlayWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED) static_cast<OverlayWindow*>(data)->hooks_.page_loading();
}

gboolean OverlayWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<OverlayWindow*>(data);
    if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
    self->primary_down_ = true;
    self->drag_armed_ = false;
    self->last_press_time_ = event->time;
    self->last_press_x_ = static_cast<int>(event->x_root);
    self->last_press_y_ = static_cast<int>(event->y_root);
    return FALSE;
}

gboolean OverlayWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<OverlayWindow*>(data);
    if (event->button == GDK_BUTTON_PRIMARY) self->primary_down_ = self->drag_armed_ = false;
    return FALSE;
}

gboolean OverlayWindow::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<OverlayWindow*>(data);
    if (self->drag_armed_ && (event->state & GDK_BUTTON1_MASK) &&
        self->past_drag_threshold(event->x_root, event->y_root)) {
        self->drag_armed_ = false;
        gtk_window_begin_move_drag(self->window_, GDK_BUTTON_PRIMARY, self->last_press_x_, self->last_press_y_,
                                   self->last_press_time_);
    }
    return FALSE;
}

bool OverlayWindow::past_drag_threshold(double x_root, double y_root) const {
    int threshold = 8;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(window_)), "gtk-dnd-drag-threshold", &threshold, nullptr);
    return std::abs(x_root - last_press_x_) > threshold || std::abs(y_root - last_press_y_) > threshold;
}

gboolean OverlayWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // Nothing is granted until a feature of the document needs it.
    webkit_permission_request_deny(request);
    return TRUE;
}

void OverlayWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<OverlayWindow*>(data);
    self->window_ = nullptr;
    self->webview_ = nullptr;
    self->hooks_.destroyed();  // may delete self
}

double OverlayWindow::scale_factor() const {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

Frame OverlayWindow::frame() const {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &w, &h);
    return {double(x), double(y), double(w), double(h)};
}

void OverlayWindow::set_frame(const Frame& f) {
    set_position({f.x, f.y});
    set_inner_size({f.width, f.height});
}

void OverlayWindow::set_inner_size(LogicalSize size) {
    gtk_window_resize(window_, std::max(1, static_cast<int>(std::lround(size.width))),
                      std::max(1, static_cast<int>(std::lround(size.height))));
}

void OverlayWindow::set_position(LogicalPosition p) {
    gtk_window_move(window_, static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
}

PhysicalSize OverlayWindow::inner_size() const {
    const double scale = scale_factor();
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    return {std::llround(w * scale), std::llround(h * scale)};
}

PhysicalSize OverlayWindow::outer_size() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return inner_size();
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    const double scale = scale_factor();
    return {std::llround(r.width * scale), std::llround(r.height * scale)};
}

PhysicalPosition OverlayWindow::inner_position() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return outer_position();
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const double scale = scale_factor();
    return {std::llround(x * scale), std::llround(y * scale)};
}

PhysicalPosition OverlayWindow::outer_position() const {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    const double scale = scale_factor();
    return {std::llround(x * scale), std::llround(y * scale)};
}

std::optional<Monitor> OverlayWindow::current_monitor() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return std::nullopt;
    return monitor_record(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
}

void OverlayWindow::minimize() {
    gtk_window_iconify(window_);
}

void OverlayWindow::close() {
    gtk_window_close(window_);
}

void OverlayWindow::focus() {
    if (!is_visible() || is_minimized()) return;
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(webview_));
}

// The page asks for the move a moment after the press. The move starts only once the pointer has really moved
// (so a click or double click on the bar stays with the page) and is anchored at the press, so the window stays
// under the pointer however late the request came.
void OverlayWindow::start_dragging() {
    if (!primary_down_) return;  // released already: nothing to move
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    if (past_drag_threshold(x, y))
        gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, last_press_x_, last_press_y_, last_press_time_);
    else
        drag_armed_ = true;
}

// An undecorated window cannot rely on the window manager's maximise (there may be none), so the frame is
// remembered and set to the monitor's work area, and put back on restore.
void OverlayWindow::toggle_maximize() {
    if (!definition_.resizable) return;
    if (restore_frame_) {
        set_frame(*restore_frame_);
        restore_frame_.reset();
        return;
    }
    const auto monitor = current_monitor();
    if (!monitor) return;
    restore_frame_ = frame();
    const double s = monitor->scale_factor;
    set_frame({monitor->work_position.x / s, monitor->work_position.y / s, monitor->work_size.width / s,
               monitor->work_size.height / s});
}

void OverlayWindow::set_always_on_top(bool on) {
    always_on_top_ = on;
    gtk_window_set_keep_above(window_, on);
}

std::string OverlayWindow::title() const {
    const char* t = gtk_window_get_title(window_);
    return t ? t : "";
}

std::string OverlayWindow::theme() const {
    gboolean prefer_dark = FALSE;
    g_autofree char* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
                 nullptr);
    const bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark"));
    return dark ? "dark" : "light";
}

bool OverlayWindow::is_fullscreen() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

bool OverlayWindow::is_minimized() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

void OverlayWindow::evaluate_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace quor::platform::gtk
