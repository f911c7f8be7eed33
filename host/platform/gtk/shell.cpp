/*
 * Runs the GTK application behind the platform Shell: one instance, our own URI scheme served to
 * WebKit, and overlay windows kept by label. run sets handler_, lets GApplication run, then shuts
 * down in a fixed order. Page messages travel to the handler, and their answers come back through
 * the main queue, so pages are always answered on the main thread. focused_window is where
 * actions, activation and automation find their target.
 */
#include "platform/gtk/shell.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <iostream>

#include "platform/gtk/capture_buffering.hpp"
#include "services/deep_link/config.hpp"

namespace quor::platform::gtk {

namespace {

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    // data is the address of handler_, so each request sees the handler of that moment. While it
    // is null, the request gets no response from here.
    auto* handler = *static_cast<ShellHandler**>(data);
    if (!handler) return;
    const SchemeResponse r = handler->serve(webkit_uri_scheme_request_get_uri(request));
    // The body is copied into the GBytes. The stream keeps its own reference, so the local one is
    // dropped.
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    Ref<GInputStream> stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    Ref<WebKitURISchemeResponse> response =
        Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), r.body.size()));
    webkit_uri_scheme_response_set_status(response.get(), r.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The content type also goes in the headers, where the page's fetch() reads it.
    soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
    for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

GtkShell::GtkShell(ShellOptions options) : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {
    // GTK 3 can place and stack windows only on X11; on Wayland the overlay runs through XWayland.
    gdk_set_allowed_backends("x11,*");
    // Before any other thread runs, since it sets the environment the web processes inherit.
    graphics_ = choose_renderer();
    choose_capture_buffering();
}

// Destroys the windows before the shell's other members, whatever their order of declaration.
GtkShell::~GtkShell() {
    windows_.clear();
}

int GtkShell::run(ShellHandler& handler, const std::vector<std::string>& args) {
    // Without a display GTK would end the process with status 1 from inside the application's start-up; opening it
    // here first (X11, then the other backends) makes that an ordinary start-up failure.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* name = g_getenv("DISPLAY");
        std::cerr << "error while running the application: cannot open display"
                  << (name ? std::string(": ") + name : std::string()) << std::endl;
        // The same status that fail_startup sets.
        return 101;
    }
    handler_ = &handler;
    // One instance per session: a second start hands its links to the running one over D-Bus and ends.
    app_ = Ref<GtkApplication>::adopt(gtk_application_new(options_.app_id.c_str(), G_APPLICATION_HANDLES_OPEN));
    g_set_prgname(options_.app_id.c_str());  // the window class the desktop entry names
    g_set_application_name(options_.product_name.c_str());
    g_signal_connect(app_.get(), "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(app_.get(), "open", G_CALLBACK(on_open), this);

    // Only links of our own schemes reach the application; every other argument is ignored.
    std::vector<std::string> kept{args.empty() ? std::string("quorprompter") : args.front()};
    for (size_t i = 1; i < args.size(); ++i)
        if (deep_link::is_link(args[i], options_.link_schemes)) kept.push_back(deep_link::link_text(args[i]));
    // argv points into kept, which must outlive g_application_run.
    std::vector<char*> argv;
    for (auto& a : kept) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int status = g_application_run(G_APPLICATION(app_.get()), static_cast<int>(kept.size()), argv.data());
    // Once the loop ends, the handler hears first. Then the queue runs the answers still waiting
    // while the windows exist, the windows are destroyed, and handler_ is cleared so the scheme
    // handler and hooks see no handler.
    handler.exiting();
    queue_.close_and_drain();
    windows_.clear();
    handler_ = nullptr;
    // A start-up failure recorded by fail_startup takes precedence over GApplication's status.
    return exit_code_ != 0 ? exit_code_ : status;
}

bool GtkShell::post(std::function<void()> fn) {
    return queue_.post(std::move(fn));
}

// Created on the first call, from the first window, and reused after that. Data and cache go under
// the user's directories.
WebKitWebContext* GtkShell::web_context() {
    if (context_) return context_.get();
    g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), "quorprompter", nullptr);
    g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), "quorprompter", nullptr);
    Ref<WebKitWebsiteDataManager> data = Ref<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr));
    context_ = Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data.get()));
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());
    webkit_web_context_register_uri_scheme(context_.get(), options_.scheme.c_str(), serve_scheme_request, &handler_,
                                           nullptr);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return context_.get();
}

Status GtkShell::create_window(const WindowSpec& spec) {
    const std::string label = spec.definition.label;
    if (window(label)) return fail("a window labelled " + label + " already exists");
    OverlayWindow::Hooks hooks{
        [this](const PageMessage& m, MessageReply answer) {
            // Once the shell is shutting down, the page is refused at once.
            if (!handler_) return answer(false, "the application is shutting down");
            // Commands finish on pool threads; the page is answered on the main thread.
            handler_->message(m, [this, answer](bool ok, nlohmann::json payload) {
                // The payload moves into the posted closure. Once the queue is closed, post drops
                // it, and that answer never runs.
                post([answer, ok, payload = std::move(payload)] { answer(ok, payload); });
            });
        },
        [this, label] {
            if (handler_) handler_->page_committed(label);
        },
        [this](WebPermission kind, const std::string& origin) {
            return handler_ && handler_->allow_web_permission(kind, origin);
        },
        [this, label] {
            if (handler_) handler_->window_destroyed(label);
            // Freed on a later turn: this runs inside the window's own destroy handler.
            post([this, label] { windows_.erase(label); });
        },
        [this, label](DroppedFile file) {
            if (handler_) handler_->file_dropped(label, file);
        },
    };
    // A label freed by the destroy hook can be used again once its erase has run.
    windows_[label] =
        std::make_unique<OverlayWindow>(app_.get(), web_context(), spec, options_.automation, std::move(hooks));
    return {};
}

bool GtkShell::backdrop_blur(bool transparent) const {
    GdkScreen* screen = gdk_screen_get_default();
    // A translucent window counts as translucent only when the screen offers an RGBA visual.
    return draws_backdrop_blur(graphics_, transparent && screen && gdk_screen_get_rgba_visual(screen));
}

// Prints the message, sets status 101 for run to return, and ends the loop.
void GtkShell::fail_startup(const std::string& text) {
    std::cerr << text << std::endl;
    exit_code_ = 101;
    g_application_quit(G_APPLICATION(app_.get()));
}

void GtkShell::ensure_ready() {
    if (ready_) return;
    // ready_ is set before the handler runs, so a nested call, say from automation, returns at
    // once. Readiness is never tried a second time.
    ready_ = true;
    if (auto ok = handler_->ready(); !ok) fail_startup("Failed to setup app: " + ok.error());
}

void GtkShell::on_startup(GApplication*, gpointer self) {
    static_cast<GtkShell*>(self)->install_actions();
}

void GtkShell::on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    self->present_again();
}

// A start while the app runs, with or without links, is how the user asks for its window: the window skips the
// taskbar, so once minimised nothing else brings it back.
void GtkShell::present_again() {
    // The first activation only gets the handler ready. Later ones bring the front window forward.
    const bool first = !ready_;
    ensure_ready();
    if (!first)
        if (auto* w = focused_window()) w->present();
}

void GtkShell::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    self->present_again();
    std::vector<std::string> urls;
    for (gint i = 0; i < count; ++i) {
        g_autofree char* uri = g_file_get_uri(files[i]);
        if (uri) urls.emplace_back(uri);
    }
    // URIs that GIO cannot produce are skipped. The handler hears an empty list when no files
    // came.
    if (self->handler_) self->handler_->opened_urls(urls);
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->options_.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                         auto* shell = static_cast<GtkShell*>(data);
                         shell->ensure_ready();
                         auto* w = shell->focused_window();
                         return w ? w->webview() : nullptr;
                     }),
                     self);
}

// Answers the active window's overlay, or the first live one in windows_ order when none is
// active. Windows whose GTK window is gone are skipped until their deferred erase.
OverlayWindow* GtkShell::focused_window() {
    GtkWindow* active = app_ ? gtk_application_get_active_window(app_.get()) : nullptr;
    OverlayWindow* first = nullptr;
    for (auto& [_, w] : windows_) {
        if (!w->gtk_window()) continue;
        if (w->gtk_window() == active) return w.get();
        if (!first) first = w.get();
    }
    return first;
}

Window* GtkShell::window(const std::string& label) {
    const auto it = windows_.find(label);
    return it != windows_.end() && it->second->gtk_window() ? it->second.get() : nullptr;
}

std::vector<Window*> GtkShell::windows() {
    std::vector<Window*> out;
    for (auto& [_, w] : windows_)
        if (w->gtk_window()) out.push_back(w.get());
    return out;
}

std::vector<Monitor> GtkShell::monitors() const {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
        if (auto m = monitor_record(gdk_display_get_monitor(display, i))) out.push_back(*m);
    return out;
}

std::optional<Monitor> GtkShell::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // With no primary monitor, the first one stands in.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return monitor_record(m);
}

std::optional<Monitor> GtkShell::monitor_at(double x, double y) const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    return monitor_record(gdk_display_get_monitor_at_point(display, round_to<int>(x), round_to<int>(y)));
}

PhysicalPosition GtkShell::cursor_position() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const auto m = monitor_at(x, y);
    const double scale = m ? m->scale_factor : 1.0;
    // GDK gives logical coordinates; multiplying by the monitor's scale gives physical ones. For
    // example, x 100 on a monitor of scale 2 gives 200.
    return {round_to<std::int64_t>(x * scale), round_to<std::int64_t>(y * scale)};
}

}  // namespace quor::platform::gtk

namespace quor::platform {

// The platform factory returns the GTK shell.
std::unique_ptr<Shell> create_shell(ShellOptions options) {
    return std::make_unique<gtk::GtkShell>(std::move(options));
}

}  // namespace quor::platform
