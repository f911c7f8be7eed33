// Page calls with any arguments, through the real dispatch to the window, event and resource commands on a stand-in
// desktop. The input is the call message as JSON; the target adds the invoke key. Every call is answered once.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "bridge/bridge.hpp"
#include "bridge/core_commands.hpp"
#include "fuzz_input.hpp"
#include "window/commands.hpp"

namespace {

using namespace quor;
using nlohmann::json;

// post runs the function at once on the calling thread and reports success, and is_current is
// always true. Anything posted to the main thread therefore finishes inside the post call.
class InlineMainThread : public platform::MainThread {
public:
    bool post(std::function<void()> fn) override {
        fn();
        return true;
    }
    bool is_current() const override { return true; }
};

// A window at a fractional scale that takes every geometry request at once.
class StandInWindow : public platform::Window {
public:
    const std::string& label() const override { return label_; }
    void set_inner_size(platform::LogicalSize s) override { size_ = s; }
    platform::LogicalSize min_inner_size() const override { return {300, 200}; }
    void set_position(platform::LogicalPosition p) override { position_ = p; }
    // Physical sizes are logical ones times 1.5, rounded. For example, the starting height 270
    // reads back as 405.
    platform::PhysicalSize inner_size() const override {
        return {platform::round_to<std::int64_t>(size_.width * kScale),
                platform::round_to<std::int64_t>(size_.height * kScale)};
    }
    // With no frame, outer size equals inner size, and inner position equals outer position.
    platform::PhysicalSize outer_size() const override { return inner_size(); }
    platform::PhysicalPosition inner_position() const override { return outer_position(); }
    platform::PhysicalPosition outer_position() const override {
        return {platform::round_to<std::int64_t>(position_.x * kScale),
                platform::round_to<std::int64_t>(position_.y * kScale)};
    }
    double scale_factor() const override { return kScale; }
    std::optional<platform::Monitor> current_monitor() const override { return platform::Monitor{}; }
    void minimize() override {}
    void close() override {}
    void focus() override {}
    void start_dragging() override {}
    void toggle_maximize() override {}
    void set_always_on_top(bool) override {}
    void set_content_protected(bool) override {}
    void set_theme(std::optional<std::string>) override {}
    std::string title() const override { return "Quor Prompter"; }
    std::string theme() const override { return "dark"; }
    bool is_always_on_top() const override { return true; }
    bool is_closable() const override { return true; }
    bool is_enabled() const override { return true; }
    bool is_maximizable() const override { return true; }
    bool is_minimizable() const override { return true; }
    bool is_decorated() const override { return false; }
    bool is_focused() const override { return true; }
    bool is_fullscreen() const override { return false; }
    bool is_maximized() const override { return false; }
    bool is_minimized() const override { return false; }
    bool is_resizable() const override { return true; }
    bool is_visible() const override { return true; }
    // The predicate and timeout are ignored and done runs immediately, as if the window had
    // settled.
    void when_settled(std::function<bool()>, std::function<void()> done, std::chrono::milliseconds) override {
        done();
    }
    void evaluate_script(const std::string&) override {}

private:
    static constexpr double kScale = 1.5;
    std::string label_ = "main";
    platform::LogicalSize size_{425, 270};
    platform::LogicalPosition position_{};
};

class StandInDesktop : public platform::Desktop {
public:
    // Only the label "main" resolves; any other label yields nullptr.
    platform::Window* window(const std::string& label) override { return label == "main" ? &main_ : nullptr; }
    std::vector<platform::Window*> windows() override { return {&main_}; }
    std::vector<platform::Monitor> monitors() const override { return {platform::Monitor{}}; }
    std::optional<platform::Monitor> primary_monitor() const override { return platform::Monitor{}; }
    std::optional<platform::Monitor> monitor_at(double, double) const override { return std::nullopt; }
    platform::PhysicalPosition cursor_position() const override { return {}; }

private:
    StandInWindow main_;
};

// Shared with the reply callback through a shared_ptr, so the callback may outlive this call's
// stack. count tallies the replies, and first is fulfilled on the first one.
struct Answers {
    std::atomic<int> count{0};
    std::promise<void> first;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InlineMainThread main;
    static StandInDesktop desktop;
    // These statics persist across inputs. The pool has a single worker, which the drain step
    // below relies on.
    static TaskPool pool{1};
    // With no callback and exceptions turned off, bad JSON comes back as a discarded value rather
    // than a throw. It is not an object, so the input is skipped.
    json message = json::parse(quor::fuzz::text(data, size), nullptr, false);
    if (!message.is_object()) return 0;
    // A fresh bridge per call, so listeners and resources do not pile up across inputs.
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};
    bridge.add_group("window", window::commands());
    bridge.add_group("event", bridge::event_commands());
    bridge.add_group("resources", bridge::resource_commands());
    // Any invokeKey the input carried is overwritten with this bridge's own key.
    message["invokeKey"] = bridge.invoke_key();

    auto answers = std::make_shared<Answers>();
    auto answered = answers->first.get_future();
    bridge.handle(bridge::Caller{"main", "main", bridge::Origin::Local}, message, [answers](bool, json) {
        // fetch_add returns the earlier count, which is 0 only for the first answer. That answer
        // fulfils the promise, and any later answer aborts.
        if (answers->count.fetch_add(1) == 0)
            answers->first.set_value();
        else
            quor::fuzz::broken("a call is answered once", "second answer");
    });
    // A reply missing after 10 seconds counts as an unanswered call and reports the message.
    if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        quor::fuzz::broken("a call is answered", message.dump());
    // The one worker runs tasks in order: once this one has run, the call's task is done with the bridge.
    std::promise<void> drained;
    // drained is captured by reference. The wait just after keeps it alive until the worker has
    // set it, and the bridge is destroyed only after that.
    pool.post([&drained] { drained.set_value(); });
    drained.get_future().wait();
    return 0;
}
