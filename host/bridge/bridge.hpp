#pragma once
// Serves page calls: invoke key, capability, dispatch to a command group on the task pool, one answer each.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "bridge/capability.hpp"
#include "bridge/command.hpp"
#include "bridge/events.hpp"
#include "bridge/resources.hpp"
#include "platform/platform.hpp"
#include "support/task_pool.hpp"

namespace quor::bridge {

inline constexpr std::string_view kWindowNotFound = "window not found";

class Bridge {
public:
    using Reply = bridge::Reply;

    Bridge(Capability capability, platform::MainThread& main, platform::Desktop& desktop, TaskPool& pool);

    const std::string& invoke_key() const { return invoke_key_; }
    // Where a group's commands run. Those that only reach windows run on the main thread, on a later turn of its
    // loop: on the pool they would wait there for the main thread anyway, two thread switches per call.
    enum class Runs { pool, main_thread };
    void add_group(std::string name, CommandGroup group, Runs where = Runs::pool);

    void handle(const Caller& caller, const nlohmann::json& message, Reply reply);

    // Host → page.
    void run_callback(const std::string& webview, std::uint32_t callback, const nlohmann::json& data);
    // For messages whose members the page reads in a given order.
    void run_callback(const std::string& webview, std::uint32_t callback, const nlohmann::ordered_json& data);
    Status emit(const std::string& event, const EventTarget& target, const nlohmann::json& payload);
    // A page started loading or its webview went away: its callbacks are gone, and so are answers and deliveries
    // still on their way to it.
    void page_unloaded(const std::string& webview);

    EventHub& events() { return events_; }
    Resources& resources() { return resources_; }
    platform::MainThread& main() { return main_; }

    // Runs fn(window) on the main thread and waits for it; "window not found" when the label has no window.
    template <class F>
    auto with_window(const std::string& label, F fn) -> Result<std::invoke_result_t<F, platform::Window&>> {
        using R = std::invoke_result_t<F, platform::Window&>;
        auto future = main_.invoke([this, &label, &fn]() -> Result<R> {
            platform::Window* window = desktop_.window(label);
            if (!window) return fail(std::string(kWindowNotFound));
            if constexpr (std::is_void_v<R>) {
                fn(*window);
                return {};
            } else {
                return fn(*window);
            }
        });
        try {
            return future.get();
        } catch (const std::future_error&) {  // the main loop has ended
            return fail(std::string(kWindowNotFound));
        }
    }

    // Runs fn(desktop) on the main thread and waits for its result.
    template <class F>
    auto with_desktop(F fn) -> Result<std::invoke_result_t<F, platform::Desktop&>> {
        auto future = main_.invoke([this, &fn] { return fn(desktop_); });
        try {
            return future.get();
        } catch (const std::future_error&) {
            return fail("the application is shutting down");
        }
    }

private:
    bool has_invoke_key(const nlohmann::json& message) const;
    void call(const Caller& caller, const nlohmann::json& message, Reply reply);
    void handle_batch(const Caller& caller, const nlohmann::json& calls);
    // `page` (from page_generation) drops the script when the webview has loaded another document since.
    void post_script(const std::string& webview, std::string script, std::optional<std::uint64_t> page = {});
    std::uint64_t page_generation(const std::string& webview);
    void flush_scripts(const std::string& webview);
    void dispatch(const Caller& caller, const std::string& name, const nlohmann::json& args,
                  const std::shared_ptr<Reply>& reply);

    std::string invoke_key_;
    Capability capability_;
    platform::MainThread& main_;
    platform::Desktop& desktop_;
    TaskPool& pool_;
    std::map<std::string, CommandGroup, std::less<>> groups_;
    std::set<std::string, std::less<>> main_thread_groups_;
    EventHub events_;
    Resources resources_;
    std::mutex scripts_mutex_;
    std::map<std::string, std::string, std::less<>> pending_scripts_;  // webview -> scripts not yet evaluated
    std::map<std::string, std::uint64_t, std::less<>> page_generations_;  // webview -> documents unloaded so far
};

// Script that hands `data` to the page callback `callback`.
std::string callback_script(std::uint32_t callback, const nlohmann::json& data);
std::string callback_script(std::uint32_t callback, const nlohmann::ordered_json& data);

}  // namespace quor::bridge
