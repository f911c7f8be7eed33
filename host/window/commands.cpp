/*
 * Builds the window commands that the bridge looks up by name. Most entries wrap a lambda on
 * platform::Window with labelled or own. These resolve the target label from the invocation, run
 * the lambda through the bridge's with_window, and turn its result into JSON, or null for actions
 * that return nothing. Desktop-wide queries go through with_desktop instead. set_size and
 * set_position defer their reply: they answer at once when the window already has the target,
 * otherwise they hand the reply to the window's when_settled.
 */
#include "window/commands.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"
#include "window/geometry.hpp"

namespace quor::window {

namespace {

using bridge::Invocation;
using nlohmann::json;
using platform::Window;

// Accepts exactly one member, "Logical" or "Physical", whose value holds two numeric fields named
// by first_member and second_member for the quantity. Having both keys, or any extra member,
// fails.
Result<Extent> parse_extent(const json& j, Quantity quantity) {
    if (!j.is_object() || j.size() != 1 || !(j.contains("Logical") || j.contains("Physical")))
        return fail("expected an object with one member `Logical` or `Physical`");
    const bool logical = j.contains("Logical");
    const json& v = logical ? j["Logical"] : j["Physical"];
    const char* first = first_member(quantity);
    const char* second = second_member(quantity);
    if (!v.is_object() || !v.contains(first) || !v.contains(second) || !v[first].is_number() || !v[second].is_number())
        return fail(std::string("expected numbers `") + first + "` and `" + second + "`");
    return Extent{logical, v[first].get<double>(), v[second].get<double>()};
}

Result<std::string> label_of(const Invocation& inv) {
    return bridge::arg<std::string>(inv, "label");
}

// The window named by `label`, or the caller's own when the argument is left out.
Result<std::string> label_or_caller(const Invocation& inv) {
    // Only an absent label falls back to the calling window; an error from optional_arg is passed
    // on.
    auto label = bridge::optional_arg<std::string>(inv, "label");
    if (!label) return fail(label.error());
    return label->value_or(inv.caller.window);
}

template <class F>
Result<json> on_window(const Invocation& inv, Result<std::string> label, F fn) {
    // A failed label ends the command before any window is looked up.
    if (!label) return fail(label.error());
    auto r = inv.bridge.with_window(*label, fn);
    if (!r) return fail(r.error());
    // Actions that return void answer null; queries answer their value converted to JSON.
    if constexpr (std::is_void_v<std::invoke_result_t<F, Window&>>)
        return nullptr;
    else
        return json(*r);
}

// A query or action on the window named by `label`.
template <class F>
bridge::Command labelled(F fn) {
    // label_of requires the argument, so here a missing label is an error, unlike in own.
    return [fn](const Invocation& inv) { return on_window(inv, label_of(inv), fn); };
}

// The same, for commands that act on the calling window when no label is given.
template <class F>
bridge::Command own(F fn) {
    return [fn](const Invocation& inv) { return on_window(inv, label_or_caller(inv), fn); };
}

// The upper bound handed to when_settled for a size or position change.
constexpr auto kSettleLimit = std::chrono::milliseconds(400);

// A tolerance of one logical unit absorbs rounding from whole physical pixels. At scale 1.5, 801
// pixels read back as 534, so a target of 533.7 counts as reached.
bool near(double a, double b) {
    return std::abs(a - b) < 1.0;
}

// The geometry a window now has, in logical units.
LogicalPair current(Window& w, Quantity quantity) {
    // At scale 2, an inner width of 1600 physical pixels reads as 800.
    const double scale = w.scale_factor();
    if (quantity == Quantity::Size) {
        const auto s = w.inner_size();
        return {static_cast<double>(s.width) / scale, static_cast<double>(s.height) / scale};
    }
    const auto p = w.outer_position();
    return {static_cast<double>(p.x) / scale, static_cast<double>(p.y) / scale};
}

// Sets a size or a position and answers once the window has it, so that a query right after the command sees the
// new value. The wait is on the window's own geometry events: no worker is held while the window manager answers.
Result<json> set_geometry(const Invocation& inv, Quantity quantity) {
    // Both arguments are checked before the reply is deferred, so bad arguments fail the command
    // directly.
    auto label = label_of(inv);
    if (!label) return fail(label.error());
    auto value =
        bridge::arg_with<Extent>(inv, "value", [quantity](const json& j) { return parse_extent(j, quantity); });
    if (!value) return fail(value.error());
    // Built outside the window callback and put in front of errors from to_window_units, so that
    // those errors name the argument.
    const std::string prefix = bridge::arg_error_prefix(inv, "value");
    // From here on the answer goes through reply; the function's own return value is null.
    auto reply = inv.defer();
    // True when the answer can go at once.
    auto outcome = inv.bridge.with_window(*label, [&](Window& w) -> Result<bool> {
        auto target = to_window_units(*value, quantity, w.scale_factor());
        if (!target) return fail(prefix + target.error());
        if (quantity == Quantity::Size) {
            // The window stops at its minimum; asking for less is asking for the minimum.
            const auto min = w.min_inner_size();
            target->first = std::max(target->first, min.width);
            target->second = std::max(target->second, min.height);
        }
        auto reached = [&w, quantity, t = *target] {
            const auto now = current(w, quantity);
            return near(now.first, t.first) && near(now.second, t.second);
        };
        // Already at the target: the command answers at once, without setting anything or waiting.
        if (reached()) return true;
        if (quantity == Quantity::Size)
            w.set_inner_size({target->first, target->second});
        else
            w.set_position({target->first, target->second});
        // reply is copied into the settle callback, which answers true when reached() holds.
        w.when_settled(
            reached, [reply] { reply(true, nullptr); }, kSettleLimit);
        return false;
    });
    // The cases are: with_window failed, for example for an unknown label; the callback returned
    // an error; or it returned true and the command answers now. A false result leaves the answer
    // to when_settled.
    if (!outcome)
        reply(false, outcome.error());
    else if (!*outcome)
        reply(false, outcome->error());
    else if (**outcome)
        reply(true, nullptr);
    return nullptr;
}

// A missing monitor becomes JSON null.
json optional_monitor(const std::optional<platform::Monitor>& m) {
    return m ? json(*m) : json(nullptr);
}

template <class F>
bridge::Command desktop_query(F fn) {
    // The value from with_desktop is returned as it is; a failure becomes the command's error.
    return [fn](const Invocation& inv) -> Result<json> {
        auto r = inv.bridge.with_desktop(fn);
        if (!r) return fail(r.error());
        return *r;
    };
}

// Reads x and y before touching the desktop, then builds and calls a one-off desktop_query.
Result<json> monitor_from_point(const Invocation& inv) {
    auto x = bridge::arg<double>(inv, "x");
    if (!x) return fail(x.error());
    auto y = bridge::arg<double>(inv, "y");
    if (!y) return fail(y.error());
    return desktop_query([x = *x, y = *y](platform::Desktop& d) { return optional_monitor(d.monitor_at(x, y)); })(inv);
}

}  // namespace

// The keys are the command names. Entries made with labelled need a label argument, while entries
// made with own fall back to the caller's window.
bridge::CommandGroup commands() {
    bridge::CommandGroup g;
    g["close"] = labelled([](Window& w) { w.close(); });
    g["minimize"] = labelled([](Window& w) { w.minimize(); });
    g["set_focus"] = labelled([](Window& w) { w.focus(); });
    g["set_size"] = [](const Invocation& inv) { return set_geometry(inv, Quantity::Size); };
    g["set_position"] = [](const Invocation& inv) { return set_geometry(inv, Quantity::Position); };
    g["inner_size"] = labelled([](Window& w) { return json(w.inner_size()); });
    g["outer_size"] = labelled([](Window& w) { return json(w.outer_size()); });
    g["inner_position"] = labelled([](Window& w) { return json(w.inner_position()); });
    g["outer_position"] = labelled([](Window& w) { return json(w.outer_position()); });
    g["scale_factor"] = labelled([](Window& w) { return w.scale_factor(); });
    g["current_monitor"] = own([](Window& w) { return optional_monitor(w.current_monitor()); });
    g["start_dragging"] = own([](Window& w) { w.start_dragging(); });
    g["toggle_maximize"] = own([](Window& w) { w.toggle_maximize(); });
    g["title"] = labelled([](Window& w) { return w.title(); });
    g["theme"] = labelled([](Window& w) { return w.theme(); });
    g["is_always_on_top"] = labelled([](Window& w) { return w.is_always_on_top(); });
    g["is_closable"] = labelled([](Window& w) { return w.is_closable(); });
    g["is_decorated"] = labelled([](Window& w) { return w.is_decorated(); });
    g["is_enabled"] = labelled([](Window& w) { return w.is_enabled(); });
    g["is_focused"] = labelled([](Window& w) { return w.is_focused(); });
    g["is_fullscreen"] = labelled([](Window& w) { return w.is_fullscreen(); });
    g["is_maximizable"] = labelled([](Window& w) { return w.is_maximizable(); });
    g["is_maximized"] = labelled([](Window& w) { return w.is_maximized(); });
    g["is_minimizable"] = labelled([](Window& w) { return w.is_minimizable(); });
    g["is_minimized"] = labelled([](Window& w) { return w.is_minimized(); });
    g["is_resizable"] = labelled([](Window& w) { return w.is_resizable(); });
    g["is_visible"] = labelled([](Window& w) { return w.is_visible(); });
    // The value is checked before the window is looked up, so a bad value fails even when the
    // label is unknown.
    g["set_always_on_top"] = [](const Invocation& inv) -> Result<json> {
        auto on = bridge::arg<bool>(inv, "value");
        if (!on) return fail(on.error());
        return on_window(inv, label_of(inv), [v = *on](Window& w) { w.set_always_on_top(v); });
    };
    g["set_content_protected"] = [](const Invocation& inv) -> Result<json> {
        auto on = bridge::arg<bool>(inv, "value");
        if (!on) return fail(on.error());
        return on_window(inv, label_of(inv), [v = *on](Window& w) { w.set_content_protected(v); });
    };
    g["set_theme"] = [](const Invocation& inv) -> Result<json> {
        auto theme = bridge::optional_arg<std::string>(inv, "value");
        if (!theme) return fail(theme.error());
        // Only "light", "dark" or a missing value pass; the optional goes on to set_theme
        // unchanged.
        if (*theme && **theme != "light" && **theme != "dark")
            return fail(bridge::arg_error_prefix(inv, "value") + "unknown theme `" + **theme +
                        "`, expected `light`, `dark` or null");
        return on_window(inv, label_of(inv), [t = *theme](Window& w) { w.set_theme(t); });
    };
    g["available_monitors"] = desktop_query([](platform::Desktop& d) { return json(d.monitors()); });
    g["primary_monitor"] = desktop_query([](platform::Desktop& d) { return optional_monitor(d.primary_monitor()); });
    g["cursor_position"] = desktop_query([](platform::Desktop& d) { return json(d.cursor_position()); });
    g["get_all_windows"] = desktop_query([](platform::Desktop& d) {
        json labels = json::array();
        // Collects only the labels of the windows.
        for (auto* w : d.windows()) labels.push_back(w->label());
        return labels;
    });
    g["monitor_from_point"] = monitor_from_point;
    return g;
}

}  // namespace quor::window
