#include "window/commands.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"

namespace quor::window {

namespace {

using bridge::Invocation;
using nlohmann::json;
using platform::Window;

// A size or position argument: {"Logical": {...}} or {"Physical": {...}}.
struct Dimension {
    bool logical;
    double a, b;  // width/height or x/y
};

auto dimension_parser(const char* first, const char* second) {
    return [first, second](const json& j) -> Result<Dimension> {
        if (!j.is_object() || j.size() != 1 || !(j.contains("Logical") || j.contains("Physical")))
            return fail("expected an object with one member `Logical` or `Physical`");
        const bool logical = j.contains("Logical");
        const json& v = logical ? j["Logical"] : j["Physical"];
        if (!v.is_object() || !v.contains(first) || !v.contains(second) || !v[first].is_number() ||
            !v[second].is_number())
            return fail(std::string("expected numbers `") + first + "` and `" + second + "`");
        return Dimension{logical, v[first].get<double>(), v[second].get<double>()};
    };
}

Result<std::string> label_of(const Invocation& inv) {
    return bridge::arg<std::string>(inv, "label");
}

// The window named by `label`, or the caller's own when the argument is left out.
Result<std::string> label_or_caller(const Invocation& inv) {
    auto label = bridge::optional_arg<std::string>(inv, "label");
    if (!label) return fail(label.error());
    return label->value_or(inv.caller.window);
}

template <class F>
Result<json> on_window(const Invocation& inv, Result<std::string> label, F fn) {
    if (!label) return fail(label.error());
    auto r = inv.bridge.with_window(*label, fn);
    if (!r) return fail(r.error());
    if constexpr (std::is_void_v<std::invoke_result_t<F, Window&>>)
        return nullptr;
    else
        return json(*r);
}

// A query or action on the window named by `label`.
template <class F>
bridge::Command labelled(F fn) {
    return [fn](const Invocation& inv) { return on_window(inv, label_of(inv), fn); };
}

// The same, for commands that act on the calling window when no label is given.
template <class F>
bridge::Command own(F fn) {
    return [fn](const Invocation& inv) { return on_window(inv, label_or_caller(inv), fn); };
}

// Geometry changes land when the X server and window manager have answered; wait (bounded) so that a query
// right after the command sees the new value.
template <class Done>
void settle(const Invocation& inv, const std::string& label, Done done) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(400);
    while (steady_clock::now() < deadline) {
        auto ok = inv.bridge.with_window(label, done);
        if (!ok || *ok) return;
        std::this_thread::sleep_for(milliseconds(4));
    }
}

bool near(double a, double b) {
    return std::abs(a - b) < 1.0;
}

// Sets a size or a position from its argument, then waits until the window reports it. `read` gives the
// physical value that the window now has.
template <class Apply, class Read>
Result<json> set_geometry(const Invocation& inv, const char* first, const char* second, Apply apply, Read read) {
    auto label = label_of(inv);
    if (!label) return fail(label.error());
    auto value = bridge::arg_with<Dimension>(inv, "value", dimension_parser(first, second));
    if (!value) return fail(value.error());
    auto target = inv.bridge.with_window(*label, [&](Window& w) {
        const double scale = value->logical ? 1.0 : w.scale_factor();
        const std::pair<double, double> logical{value->a / scale, value->b / scale};
        apply(w, logical.first, logical.second);
        return logical;
    });
    if (!target) return fail(target.error());
    settle(inv, *label, [&](Window& w) {
        const auto [a, b] = read(w);
        const double scale = w.scale_factor();
        return near(a / scale, target->first) && near(b / scale, target->second);
    });
    return nullptr;
}

Result<json> set_size(const Invocation& inv) {
    return set_geometry(
        inv, "width", "height",
        [](Window& w, double width, double height) {
            w.set_inner_size({width, height});
        },
        [](Window& w) {
            const auto s = w.inner_size();
            return std::pair<double, double>(s.width, s.height);
        });
}

Result<json> set_position(const Invocation& inv) {
    return set_geometry(
        inv, "x", "y",
        [](Window& w, double x, double y) {
            w.set_position({x, y});
        },
        [](Window& w) {
            const auto p = w.outer_position();
            return std::pair<double, double>(p.x, p.y);
        });
}

json optional_monitor(const std::optional<platform::Monitor>& m) {
    return m ? json(*m) : json(nullptr);
}

template <class F>
bridge::Command desktop_query(F fn) {
    return [fn](const Invocation& inv) -> Result<json> {
        auto r = inv.bridge.with_desktop(fn);
        if (!r) return fail(r.error());
        return *r;
    };
}

Result<json> monitor_from_point(const Invocation& inv) {
    auto x = bridge::arg<double>(inv, "x");
    if (!x) return fail(x.error());
    auto y = bridge::arg<double>(inv, "y");
    if (!y) return fail(y.error());
    return desktop_query([x = *x, y = *y](platform::Desktop& d) { return optional_monitor(d.monitor_at(x, y)); })(inv);
}

}  // namespace

bridge::CommandGroup commands() {
    bridge::CommandGroup g;
    g["close"] = labelled([](Window& w) { w.close(); });
    g["minimize"] = labelled([](Window& w) { w.minimize(); });
    g["set_focus"] = labelled([](Window& w) { w.focus(); });
    g["set_size"] = set_size;
    g["set_position"] = set_position;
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
    g["available_monitors"] = desktop_query([](platform::Desktop& d) { return json(d.monitors()); });
    g["primary_monitor"] = desktop_query([](platform::Desktop& d) { return optional_monitor(d.primary_monitor()); });
    g["cursor_position"] = desktop_query([](platform::Desktop& d) { return json(d.cursor_position()); });
    g["get_all_windows"] = desktop_query([](platform::Desktop& d) {
        json labels = json::array();
        for (auto* w : d.windows()) labels.push_back(w->label());
        return labels;
    });
    g["monitor_from_point"] = monitor_from_point;
    return g;
}

}  // namespace quor::window
