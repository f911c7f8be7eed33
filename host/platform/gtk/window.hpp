#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/file_drop.hpp"
#include "platform/gtk/gobject.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "window/resize_edge.hpp"

namespace quor::platform::gtk {

std::optional<Monitor> monitor_record(GdkMonitor* monitor);

// An overlay window and the webview that fills it.
class OverlayWindow final : public Window {
public:
    struct Hooks {
        // The reply answers the page at once, so it must run on the main thread.
        std::function<void(const PageMessage&, MessageReply)> message;
        std::function<void()> page_committed;
        std::function<bool(WebPermission, const std::string& origin)> permission;
        std::function<void()> destroyed;
        std::function<void(DroppedFile)> file_dropped;
    };

    OverlayWindow(GtkApplication* app, WebKitWebContext* context, const WindowSpec& spec, bool automation, Hooks hooks);
    ~OverlayWindow() override;

    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* webview() const { return webview_; }

    // The user asked for the window (a second start, a link): shown, unminimised and in front, with the time of
    // that request where the desktop gave one.
    void present();

    const std::string& label() const override { return label_; }
    void set_inner_size(LogicalSize size) override;
    LogicalSize min_inner_size() const override;
    void set_position(LogicalPosition position) override;
    PhysicalSize inner_size() const override;
    PhysicalSize outer_size() const override;
    PhysicalPosition inner_position() const override;
    PhysicalPosition outer_position() const override;
    double scale_factor() const override;
    std::optional<Monitor> current_monitor() const override;
    void minimize() override;
    void close() override;
    void focus() override;
    void start_dragging() override;
    void toggle_maximize() override;
    void set_always_on_top(bool on) override;
    void set_content_protected(bool) override {}  // X11 and Wayland cannot keep a window out of captures
    void set_theme(std::optional<std::string> theme) override;
    std::string title() const override;
    std::string theme() const override;
    bool is_always_on_top() const override { return always_on_top_; }
    bool is_closable() const override { return definition_.closable; }
    bool is_enabled() const override { return gtk_widget_get_sensitive(GTK_WIDGET(window_)); }
    bool is_maximizable() const override { return definition_.maximizable; }
    bool is_minimizable() const override { return definition_.minimizable; }
    bool is_decorated() const override { return gtk_window_get_decorated(window_); }
    bool is_focused() const override { return gtk_window_is_active(window_); }
    bool is_fullscreen() const override;
    bool is_maximized() const override;
    bool is_minimized() const override;
    bool is_resizable() const override { return gtk_window_get_resizable(window_); }
    bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
    void when_settled(std::function<bool()> reached, std::function<void()> done,
                      std::chrono::milliseconds limit) override;
    void evaluate_script(const std::string& script) override;

private:
    struct Waiter {
        std::function<bool()> reached;
        std::function<void()> done;
        guint timeout = 0;
    };
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
    bool past_drag_threshold(double x_root, double y_root) const;
    void begin_move();
    std::optional<window::ResizeEdge> resize_edge(double x, double y) const;
    void show_resize_cursor(std::optional<window::ResizeEdge> edge);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    Frame frame() const;
    void set_frame(const Frame& frame);
    void resize(LogicalSize size);
    void move(LogicalPosition position);
    bool window_manager_maximizes() const;
    bool on_origin(const char* uri) const;
    void open_in_browser(const char* uri);
    void settle(std::uint64_t id);
    void disconnect();

    std::string label_;
    app::WindowDefinition definition_;
    Hooks hooks_;
    GtkWindow* window_ = nullptr;       // owned by GTK's toplevel list until destroyed
    WebKitWebView* webview_ = nullptr;  // owned by the window
    Ref<WebKitUserContentManager> content_manager_;
    std::unique_ptr<FileDrop> file_drop_;
    bool always_on_top_ = false;
    guint32 last_press_time_ = GDK_CURRENT_TIME;
    int last_press_x_ = 0, last_press_y_ = 0;  // root coordinates of that press
    bool primary_down_ = false;
    bool drag_armed_ = false;             // the page asked for a move; it starts once the pointer really moves
    std::optional<window::ResizeEdge> cursor_edge_;  // the edge whose cursor is shown in place of the page's
    Ref<GdkCursor> page_cursor_;                     // the page's cursor, put back when the pointer leaves the edge
    std::optional<bool> desktop_prefers_dark_;       // the toolkit's dark preference before the page first chose
    std::optional<Frame> restore_frame_;  // set while maximised by hand (no window manager to do it)
    std::string origin_;                  // the only origin this webview may show
    std::string committed_url_;           // the URL of the document now in the webview
    std::map<std::uint64_t, Waiter> waiters_;
    std::uint64_t next_waiter_ = 0;
};

}  // namespace quor::platform::gtk
