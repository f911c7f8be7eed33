#include "platform/gtk/window.hpp"

#include <gdk/gdkx.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "support/json_limits.hpp"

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
        // Written out rather than wrapped in a new JSON object, which would copy the payload once more.
        const std::string text = std::string(ok ? R"({"ok":true,"payload":)" : R"({"ok":false,"payload":)") +
                                 payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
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
    : label_(spec.definition.label), definition_(spec.definition), hooks_(std::move(hooks)), origin_(spec.origin) {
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
    gtk_window_set_default_size(window_, round_to<int>(def.width), round_to<int>(def.height));
    if (def.min_width || def.min_height || def.max_width || def.max_height) {
        GdkGeometry geometry{};
        int mask = 0;
        if (def.min_width || def.min_height) {
            geometry.min_width = round_to<int>(def.min_width.value_or(0));
            geometry.min_height = round_to<int>(def.min_height.value_or(0));
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (def.max_width || def.max_height) {
            geometry.max_width = round_to<int>(def.max_width.value_or(G_MAXSHORT));
            geometry.max_height = round_to<int>(def.max_height.value_or(G_MAXSHORT));
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
    }
    if (def.x && def.y)
        move({*def.x, *def.y});
    else
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

    content_manager_ = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The bridge goes only into our own documents, should anything else ever load.
    const std::string pattern = origin_ + "/*";
    const char* const allow[] = {pattern.c_str(), nullptr};
    for (const auto& source : spec.startup_scripts) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content_manager_.get(), script);
        webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(), "ipc", nullptr);
    g_signal_connect(content_manager_.get(), "script-message-with-reply-received::ipc", G_CALLBACK(on_message), this);

    Ref<WebKitSettings> settings = Ref<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_webaudio(settings.get(), TRUE);
    // The test build gets WebKit's stand-in microphone, so voice mode can be driven without hardware; a test that
    // plays speech into a virtual sound-server source sets QUOR_AUTOMATION_REAL_CAPTURE=1 to hear that instead.
    if (automation && g_strcmp0(g_getenv("QUOR_AUTOMATION_REAL_CAPTURE"), "1") != 0)
        webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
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
    g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(webview_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(webview_, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(webview_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(webview_, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    file_drop_ = std::make_unique<FileDrop>(GTK_WIDGET(webview_), hooks_.file_dropped);
    g_signal_connect_after(window_, "configure-event", G_CALLBACK(on_configure), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
    webkit_web_view_load_uri(webview_, spec.url.c_str());
    if (def.visible) {
        gtk_widget_show_all(GTK_WIDGET(window_));
        if (def.focus) gtk_widget_grab_focus(GTK_WIDGET(webview_));
    }
}

OverlayWindow::~OverlayWindow() {
    if (!window_) return;
    GtkWidget* window = GTK_WIDGET(window_);
    disconnect();
    gtk_widget_destroy(window);
}

// Nothing of GTK or WebKit may call into this object once its window is going: the content manager in particular
// outlives the window, and the page may still be sending.
void OverlayWindow::disconnect() {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(webview_, this);
    g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
    file_drop_.reset();
    window_ = nullptr;
    webview_ = nullptr;
    // Whoever waits for a geometry change gets the answer now.
    auto waiters = std::exchange(waiters_, {});
    for (auto& [_, w] : waiters) {
        if (w.timeout) g_source_remove(w.timeout);
        w.done();
    }
}

gboolean OverlayWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
    auto* self = static_cast<OverlayWindow*>(data);
    auto pending = std::make_shared<PendingReply>(jsc_value_get_context(value), reply);
    PageMessage message{self->label_, self->label_, {}, nullptr};
    message.page_url = self->committed_url_;
    g_autofree char* json_text = jsc_value_to_json(value, 0);
    // Unreadable or too deeply nested, the message is a call with no body, which the bridge refuses.
    if (json_text)
        if (auto body = json_limits::parse(json_text, json_limits::kMaxBridgeDepth)) message.body = std::move(*body);
    self->hooks_.message(message, [pending](bool ok, nlohmann::json payload) { pending->answer(ok, payload); });
    return TRUE;
}

// The URL of a load that has only started may still be cancelled while the old page goes on sending; only the
// committed document speaks for the webview.
void OverlayWindow::on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<OverlayWindow*>(data);
    const char* uri = webkit_web_view_get_uri(webview);
    self->committed_url_ = uri ? uri : "";
    self->hooks_.page_committed();
}

bool OverlayWindow::on_origin(const char* uri) const {
    if (!uri) return false;
    const std::string_view u(uri);
    return u.starts_with(origin_) && (u.size() == origin_.size() || u[origin_.size()] == '/');
}

// The window shows our document and nothing else. A link the user clicks to a web page opens in the browser; any
// other way off the document (a script, a form, a drop, a new window) is refused.
gboolean OverlayWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* self = static_cast<OverlayWindow*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->on_origin(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
    const bool web = scheme && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https"));
    if (web && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action))
        self->open_in_browser(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void OverlayWindow::open_in_browser(const char* uri) {
    Ref<GdkAppLaunchContext> context = Ref<GdkAppLaunchContext>::adopt(
        gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window_))));
    // Asynchronous: finding and starting the browser must not hold up the main loop.
    g_app_info_launch_default_for_uri_async(
        uri, G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            g_autoptr(GError) error = nullptr;
            g_app_info_launch_default_for_uri_finish(result, &error);
        },
        nullptr);
}

namespace {

GdkWindowEdge gdk_edge(window::ResizeEdge edge) {
    using enum window::ResizeEdge;
    switch (edge) {
        case NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
        case North: return GDK_WINDOW_EDGE_NORTH;
        case NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
        case West: return GDK_WINDOW_EDGE_WEST;
        case East: return GDK_WINDOW_EDGE_EAST;
        case SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
        case South: return GDK_WINDOW_EDGE_SOUTH;
        case SouthEast: break;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

const char* cursor_name(window::ResizeEdge edge) {
    using enum window::ResizeEdge;
    switch (edge) {
        case NorthWest: return "nw-resize";
        case North: return "n-resize";
        case NorthEast: return "ne-resize";
        case West: return "w-resize";
        case East: return "e-resize";
        case SouthWest: return "sw-resize";
        case South: return "s-resize";
        case SouthEast: break;
    }
    return "se-resize";
}

constexpr auto kAnyButton = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;

}  // namespace

// Without a frame the window offers its own edges: a thin band along the border that the page never sees.
std::optional<window::ResizeEdge> OverlayWindow::resize_edge(double x, double y) const {
    if (!definition_.resizable || is_maximized() || is_fullscreen()) return std::nullopt;
    GtkWidget* view = GTK_WIDGET(webview_);
    return window::resize_edge_at(x, y, gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
}

// The page sets its own cursors on the webview; over an edge ours stands in for it until the pointer leaves.
void OverlayWindow::show_resize_cursor(std::optional<window::ResizeEdge> edge) {
    if (edge == cursor_edge_) return;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(webview_));
    if (!gdk) return;
    if (!cursor_edge_) page_cursor_ = Ref<GdkCursor>::retain(gdk_window_get_cursor(gdk));
    cursor_edge_ = edge;
    if (!edge) {
        gdk_window_set_cursor(gdk, std::exchange(page_cursor_, {}).get());
        return;
    }
    Ref<GdkCursor> cursor =
        Ref<GdkCursor>::adopt(gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_name(*edge)));
    gdk_window_set_cursor(gdk, cursor.get());
}

gboolean OverlayWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<OverlayWindow*>(data);
    if (event->button == GDK_BUTTON_PRIMARY)
        if (const auto edge = self->resize_edge(event->x, event->y)) {
            if (event->type == GDK_BUTTON_PRESS)
                gtk_window_begin_resize_drag(self->window_, gdk_edge(*edge), GDK_BUTTON_PRIMARY,
                                             static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                             event->time);
            return TRUE;  // the second press of a double click on the edge, too
        }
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
    if (!(event->state & kAnyButton)) {
        const auto edge = self->resize_edge(event->x, event->y);
        self->show_resize_cursor(edge);
        if (edge) return TRUE;
    }
    if (self->drag_armed_ && (event->state & GDK_BUTTON1_MASK) &&
        self->past_drag_threshold(event->x_root, event->y_root)) {
        self->drag_armed_ = false;
        self->begin_move();
    }
    return FALSE;
}

bool OverlayWindow::past_drag_threshold(double x_root, double y_root) const {
    int threshold = 8;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(window_)), "gtk-dnd-drag-threshold", &threshold, nullptr);
    return std::abs(x_root - last_press_x_) > threshold || std::abs(y_root - last_press_y_) > threshold;
}

namespace {

WebPermission kind_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media)) return WebPermission::ScreenCapture;
        if (webkit_user_media_permission_is_for_video_device(media)) return WebPermission::Camera;
        if (webkit_user_media_permission_is_for_audio_device(media)) return WebPermission::Microphone;
        return WebPermission::Other;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return WebPermission::DeviceInfo;
    return WebPermission::Other;
}

// scheme://host[:port] of a URL, or empty.
std::string origin_of(const std::string& url) {
    g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri || !g_uri_get_host(uri)) return {};
    std::string origin = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
    if (g_uri_get_port(uri) != -1) origin += ":" + std::to_string(g_uri_get_port(uri));
    return origin;
}

}  // namespace

// The page's requests are the host's to decide: the committed document is the one asking.
gboolean OverlayWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<OverlayWindow*>(data);
    if (self->hooks_.permission(kind_of(request), origin_of(self->committed_url_)))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void OverlayWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<OverlayWindow*>(data);
    self->disconnect();
    self->hooks_.destroyed();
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
    move({f.x, f.y});
    resize({f.width, f.height});
}

void OverlayWindow::resize(LogicalSize size) {
    gtk_window_resize(window_, std::max(1, round_to<int>(size.width)), std::max(1, round_to<int>(size.height)));
}

void OverlayWindow::move(LogicalPosition p) {
    gtk_window_move(window_, round_to<int>(p.x), round_to<int>(p.y));
}

// Any other change of geometry ends a maximise done by hand: restoring would jump back to a stale frame.
void OverlayWindow::set_inner_size(LogicalSize size) {
    restore_frame_.reset();
    resize(size);
}

void OverlayWindow::set_position(LogicalPosition p) {
    restore_frame_.reset();
    move(p);
}

LogicalSize OverlayWindow::min_inner_size() const {
    return {definition_.min_width.value_or(1), definition_.min_height.value_or(1)};
}

void OverlayWindow::when_settled(std::function<bool()> reached, std::function<void()> done,
                                 std::chrono::milliseconds limit) {
    const std::uint64_t id = next_waiter_++;
    struct Timeout {
        OverlayWindow* self;
        std::uint64_t id;
    };
    const guint timeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer p) -> gboolean {
            auto* t = static_cast<Timeout*>(p);
            if (auto it = t->self->waiters_.find(t->id); it != t->self->waiters_.end()) {
                it->second.timeout = 0;  // this source ends by returning G_SOURCE_REMOVE
                t->self->settle(t->id);
            }
            return G_SOURCE_REMOVE;
        },
        new Timeout{this, id}, [](gpointer p) { delete static_cast<Timeout*>(p); });
    waiters_.emplace(id, Waiter{std::move(reached), std::move(done), timeout});
}

void OverlayWindow::settle(std::uint64_t id) {
    auto node = waiters_.extract(id);
    if (node.empty()) return;
    if (node.mapped().timeout) g_source_remove(node.mapped().timeout);
    node.mapped().done();
}

gboolean OverlayWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<OverlayWindow*>(data);
    std::vector<std::uint64_t> reached;
    for (const auto& [id, w] : self->waiters_)
        if (w.reached()) reached.push_back(id);
    for (auto id : reached) self->settle(id);
    return FALSE;
}

PhysicalSize OverlayWindow::inner_size() const {
    const double scale = scale_factor();
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    return {round_to<std::int64_t>(w * scale), round_to<std::int64_t>(h * scale)};
}

PhysicalSize OverlayWindow::outer_size() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return inner_size();
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    const double scale = scale_factor();
    return {round_to<std::int64_t>(r.width * scale), round_to<std::int64_t>(r.height * scale)};
}

PhysicalPosition OverlayWindow::inner_position() const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return outer_position();
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const double scale = scale_factor();
    return {round_to<std::int64_t>(x * scale), round_to<std::int64_t>(y * scale)};
}

PhysicalPosition OverlayWindow::outer_position() const {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    const double scale = scale_factor();
    return {round_to<std::int64_t>(x * scale), round_to<std::int64_t>(y * scale)};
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

void OverlayWindow::present() {
    // GDK_CURRENT_TIME stands for the request's own time here: GtkApplication takes it from the startup id that came
    // with the request. Showing a minimised window is what unminimises it.
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(webview_));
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
        begin_move();
    else
        drag_armed_ = true;
}

// A window moved out of its maximised frame is no longer maximised; a press that never moves (the first press of the
// double click that restores) must not forget the frame to restore.
void OverlayWindow::begin_move() {
    restore_frame_.reset();
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, last_press_x_, last_press_y_, last_press_time_);
}

bool OverlayWindow::window_manager_maximizes() const {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (!GDK_IS_X11_SCREEN(screen)) return true;
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
}

bool OverlayWindow::is_maximized() const {
    if (restore_frame_) return true;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED);
}

// The window manager maximises where there is one. Without one the frame is remembered and set to the monitor's
// work area, and put back on restore.
void OverlayWindow::toggle_maximize() {
    if (!definition_.resizable) return;
    if (window_manager_maximizes()) {
        if (is_maximized())
            gtk_window_unmaximize(window_);
        else
            gtk_window_maximize(window_);
        return;
    }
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

// The preference belongs to the whole process: this app has one window.
void OverlayWindow::set_theme(std::optional<std::string> theme) {
    constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
    const auto prefers_dark = [settings] {
        gboolean dark = FALSE;
        g_object_get(settings, kPreferDark, &dark, nullptr);
        return dark == TRUE;
    };
    if (!desktop_prefers_dark_) desktop_prefers_dark_ = prefers_dark();
    if (theme) {
        g_object_set(settings, kPreferDark, *theme == "dark", nullptr);
        return;
    }
    // Back to the desktop's source; a value read from its settings file is not kept there, so it is put back by hand.
    gtk_settings_reset_property(settings, kPreferDark);
    if (prefers_dark() != *desktop_prefers_dark_) g_object_set(settings, kPreferDark, *desktop_prefers_dark_, nullptr);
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
