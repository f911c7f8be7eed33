#pragma once
// Stand-ins for the desktop, for tests of the core without a display.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.hpp"

namespace quor::test {

// Runs posted work at once: the tests have no loop, and the bridge only needs ordering.
class InlineMainThread : public platform::MainThread {
public:
    // The work runs before post returns, so anything it posts in turn runs nested inside it.
    // Returning true reports the work as accepted.
    bool post(std::function<void()> fn) override {
        fn();
        return true;
    }
    // Always true, so code that asks whether it is on the main thread never defers to a later
    // turn.
    bool is_current() const override { return true; }
};

// Public fields let a test preset geometry, scale and monitor, and read back counters, scripts and
// themes.
class FakeWindow : public platform::Window {
public:
    std::string name = "main";
    platform::LogicalSize size{425, 270};
    platform::LogicalPosition position{0, 0};
    platform::LogicalSize min{300, 200};
    std::optional<platform::Monitor> monitor;
    // `changes` grows on every set_inner_size or set_position call, even when the value is
    // unchanged. `waits` counts when_settled calls.
    int changes = 0, waits = 0;
    double scale = 1;
    bool focused = false;
    std::vector<std::string> scripts;

    const std::string& label() const override { return name; }
    void set_inner_size(platform::LogicalSize s) override {
        // Each axis is clamped on its own. With the default min of 300x200, a request for {100,
        // 500} stores {300, 500}.
        size = {std::max(s.width, min.width), std::max(s.height, min.height)};
        ++changes;
    }
    platform::LogicalSize min_inner_size() const override { return min; }
    void set_position(platform::LogicalPosition p) override {
        position = p;
        ++changes;
    }
    platform::PhysicalSize inner_size() const override {
        // Logical width times scale, passed through platform::round_to. For example, 425 at scale
        // 1.5 is 637.5 before rounding.
        return {platform::round_to<std::int64_t>(size.width * scale),
                platform::round_to<std::int64_t>(size.height * scale)};
    }
    // The fake has no frame: outer size equals inner size, and inner position equals outer
    // position.
    platform::PhysicalSize outer_size() const override { return inner_size(); }
    platform::PhysicalPosition inner_position() const override { return outer_position(); }
    platform::PhysicalPosition outer_position() const override {
        return {platform::round_to<std::int64_t>(position.x * scale),
                platform::round_to<std::int64_t>(position.y * scale)};
    }
    double scale_factor() const override { return scale; }
    std::optional<platform::Monitor> current_monitor() const override { return monitor; }
    void minimize() override {}
    void close() override {}
    void focus() override { focused = true; }
    void start_dragging() override {}
    void toggle_maximize() override {}
    void set_always_on_top(bool) override {}
    void set_content_protected(bool) override {}
    std::vector<std::optional<std::string>> themes;
    void set_theme(std::optional<std::string> t) override { themes.push_back(std::move(t)); }
    std::string title() const override { return "Quor Prompter"; }
    std::string theme() const override { return "dark"; }
    bool is_always_on_top() const override { return true; }
    bool is_closable() const override { return true; }
    bool is_enabled() const override { return true; }
    bool is_maximizable() const override { return true; }
    bool is_minimizable() const override { return true; }
    bool is_decorated() const override { return false; }
    bool is_focused() const override { return focused; }
    bool is_fullscreen() const override { return false; }
    bool is_maximized() const override { return false; }
    bool is_minimized() const override { return false; }
    bool is_resizable() const override { return true; }
    bool is_visible() const override { return true; }
    // The fake applies geometry at once, as a window manager would answer.
    void when_settled(std::function<bool()> reached, std::function<void()> done, std::chrono::milliseconds) override {
        // The condition is checked once, and a failed check fails the test, because nothing here
        // would change the geometry later. done runs either way.
        ++waits;
        EXPECT_TRUE(reached());
        done();
    }
    void evaluate_script(const std::string& s) override {
        // Scripts are kept in call order. The optional on_script hook lets a test react to each
        // one as it arrives.
        scripts.push_back(s);
        if (on_script) on_script(s);
    }
    std::function<void(const std::string&)> on_script;
};

class FakeDesktop : public platform::Desktop {
public:
    FakeWindow main;
    // Any label other than "main" gives null.
    platform::Window* window(const std::string& label) override { return label == "main" ? &main : nullptr; }
    std::vector<platform::Window*> windows() override { return {&main}; }
    // An empty desktop: no monitors, no primary, none at any point, and the cursor at a
    // default-constructed position.
    std::vector<platform::Monitor> monitors() const override { return {}; }
    std::optional<platform::Monitor> primary_monitor() const override { return std::nullopt; }
    std::optional<platform::Monitor> monitor_at(double, double) const override { return std::nullopt; }
    platform::PhysicalPosition cursor_position() const override { return {}; }
};

}  // namespace quor::test
