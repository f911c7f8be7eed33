#pragma once
// What the portable core needs from a desktop. Implemented per platform (gtk/); the core never sees the
// toolkit's own types.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/geometry.hpp"

namespace quor::platform {

// The one path by which other threads reach windows and webviews.
class MainThread {
public:
    virtual ~MainThread() = default;
    // Queues fn for the main loop. Returns false (and drops fn) once the loop has ended.
    virtual bool post(std::function<void()> fn) = 0;
    virtual bool is_current() const = 0;

    // Runs fn on the main thread and hands back its result. On the main thread itself it runs at once.
    // When the loop has ended the future holds a broken promise.
    template <class F>
    auto invoke(F fn) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        auto future = task->get_future();
        if (is_current())
            (*task)();
        else
            post([task] { (*task)(); });
        return future;
    }
};

// One window with its webview. Every method runs on the main thread.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;

    virtual void set_inner_size(LogicalSize size) = 0;
    virtual LogicalSize min_inner_size() const = 0;
    virtual void set_position(LogicalPosition position) = 0;
    virtual PhysicalSize inner_size() const = 0;
    virtual PhysicalSize outer_size() const = 0;
    virtual PhysicalPosition inner_position() const = 0;
    virtual PhysicalPosition outer_position() const = 0;
    virtual double scale_factor() const = 0;
    virtual std::optional<Monitor> current_monitor() const = 0;

    virtual void minimize() = 0;
    virtual void close() = 0;
    virtual void focus() = 0;
    virtual void start_dragging() = 0;
    virtual void toggle_maximize() = 0;
    virtual void set_always_on_top(bool on) = 0;
    virtual void set_content_protected(bool on) = 0;
    // What the toolkit draws for the page (the pop-up list of a select) follows "light" or "dark"; none gives it
    // back the desktop's own choice, which is also what the page's colour-scheme query reads.
    virtual void set_theme(std::optional<std::string> theme) = 0;

    virtual std::string title() const = 0;
    virtual std::string theme() const = 0;  // "light" or "dark"
    virtual bool is_always_on_top() const = 0;
    virtual bool is_closable() const = 0;
    virtual bool is_enabled() const = 0;
    virtual bool is_maximizable() const = 0;
    virtual bool is_minimizable() const = 0;
    virtual bool is_decorated() const = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_resizable() const = 0;
    virtual bool is_visible() const = 0;

    // Calls `done` once: at the first change of the window's geometry after which `reached()` holds, or when `limit`
    // has passed, or when the window goes away. Window managers answer geometry requests asynchronously.
    virtual void when_settled(std::function<bool()> reached, std::function<void()> done,
                              std::chrono::milliseconds limit) = 0;

    // The webview of this window (same label): run script in its current page.
    virtual void evaluate_script(const std::string& script) = 0;
};

// The desktop as a whole: the window registry and display queries. Main thread only.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual Window* window(const std::string& label) = 0;
    virtual std::vector<Window*> windows() = 0;
    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;
    virtual std::optional<Monitor> monitor_at(double x, double y) const = 0;
    virtual PhysicalPosition cursor_position() const = 0;
};

}  // namespace quor::platform
