/*
 * Declares the GTK and WebKitGTK implementation of Shell. A GtkApplication drives run, and static
 * callbacks receive the shell through their user-data pointer and forward into its members.
 * Windows are owned by label in a map and share one WebKitWebContext. is_current compares the
 * calling thread with the stored main-thread id.
 */
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <thread>

#include "platform/gtk/gobject.hpp"
#include "platform/gtk/main_queue.hpp"
#include "platform/gtk/renderer.hpp"
#include "platform/gtk/window.hpp"
#include "platform/shell.hpp"

namespace quor::platform::gtk {

class GtkShell final : public Shell {
public:
    explicit GtkShell(ShellOptions options);
    ~GtkShell() override;

    int run(ShellHandler& handler, const std::vector<std::string>& args) override;
    Status create_window(const WindowSpec& spec) override;
    // X11 and Wayland have no way to keep a window out of captures.
    bool capture_exclusion() const override { return false; }
    bool backdrop_blur(bool transparent) const override;

    bool post(std::function<void()> fn) override;
    bool is_current() const override { return std::this_thread::get_id() == main_thread_; }

    Window* window(const std::string& label) override;
    std::vector<Window*> windows() override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> primary_monitor() const override;
    std::optional<Monitor> monitor_at(double x, double y) const override;
    PhysicalPosition cursor_position() const override;

private:
    // GObject signal callbacks: the shell comes in as the untyped user-data pointer, so it must
    // outlive every connection made with it.
    static void on_startup(GApplication*, gpointer self);
    static void on_activate(GApplication*, gpointer self);
    static void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

    void ensure_ready();
    void present_again();
    void fail_startup(const std::string& text);
    void install_actions();
    OverlayWindow* focused_window();
    WebKitWebContext* web_context();

    ShellOptions options_;
    GraphicsFacts graphics_;
    // Read by is_current; a default-constructed id equals no running thread's id.
    std::thread::id main_thread_;
    Ref<GtkApplication> app_;
    Ref<WebKitWebContext> context_;
    ShellHandler* handler_ = nullptr;
    // Owns each OverlayWindow under its label; erasing an entry destroys that window.
    std::map<std::string, std::unique_ptr<OverlayWindow>> windows_;
    bool ready_ = false;
    int exit_code_ = 0;
    MainQueue queue_;
};

}  // namespace quor::platform::gtk
