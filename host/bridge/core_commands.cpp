/*
 * Implements the event and resources command groups that pages call through the bridge. Each
 * command reads its arguments, returns the first argument error as its failure, and passes the
 * caller's webview (and, for resources, its window) on to the bridge's event hub or resource
 * tables.
 */
#include "bridge/core_commands.hpp"

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"

namespace quor::bridge {

namespace {

// Fails on a missing or non-string "event", or on a name with characters outside the allowed set.
Result<std::string> event_name(const Invocation& inv) {
    auto name = arg<std::string>(inv, "event");
    if (!name) return name;
    if (auto ok = check_event_name(*name); !ok) return fail(ok.error());
    return name;
}

Result<EventTarget> target_arg(const Invocation& inv) {
    return arg_with<EventTarget>(inv, "target", EventTarget::from_json);
}

// A missing payload, or args that are not an object, becomes JSON null rather than an error.
nlohmann::json payload_arg(const Invocation& inv) {
    const auto it = inv.args.is_object() ? inv.args.find("payload") : inv.args.end();
    return it == inv.args.end() ? nlohmann::json(nullptr) : *it;
}

}  // namespace

CommandGroup event_commands() {
    CommandGroup g;
    // Returns the new listener id, which the page later passes back as eventId to unlisten.
    g["listen"] = [](const Invocation& inv) -> Result<nlohmann::json> {
        auto name = event_name(inv);
        if (!name) return fail(name.error());
        auto target = target_arg(inv);
        if (!target) return fail(target.error());
        auto handler = arg<std::uint32_t>(inv, "handler");
        if (!handler) return fail(handler.error());
        return inv.bridge.events().listen(inv.caller.webview, *name, std::move(*target), *handler);
    };
    g["unlisten"] = [](const Invocation& inv) -> Result<nlohmann::json> {
        auto name = event_name(inv);
        if (!name) return fail(name.error());
        auto id = arg<std::uint32_t>(inv, "eventId");
        if (!id) return fail(id.error());
        // Succeeds even when no listener matches the webview, name and id.
        inv.bridge.events().unlisten(inv.caller.webview, *name, *id);
        return nullptr;
    };
    g["emit"] = [](const Invocation& inv) -> Result<nlohmann::json> {
        auto name = event_name(inv);
        if (!name) return fail(name.error());
        // A default EventTarget has kind "Any", so this reaches every listener of the name
        // whatever its target.
        if (auto ok = inv.bridge.emit(*name, EventTarget{}, payload_arg(inv)); !ok) return fail(ok.error());
        return nullptr;
    };
    g["emit_to"] = [](const Invocation& inv) -> Result<nlohmann::json> {
        // The target is read before the name, so when both are bad the target's error is the one
        // reported.
        auto target = target_arg(inv);
        if (!target) return fail(target.error());
        auto name = event_name(inv);
        if (!name) return fail(name.error());
        if (auto ok = inv.bridge.emit(*name, *target, payload_arg(inv)); !ok) return fail(ok.error());
        return nullptr;
    };
    return g;
}

CommandGroup resource_commands() {
    CommandGroup g;
    g["close"] = [](const Invocation& inv) -> Result<nlohmann::json> {
        auto rid = arg<std::uint32_t>(inv, "rid");
        if (!rid) return fail(rid.error());
        // The caller's webview, then window, then the application table are searched for the id.
        if (auto ok = inv.bridge.resources().close(inv.caller.webview, inv.caller.window, *rid); !ok)
            return fail(ok.error());
        return nullptr;
    };
    return g;
}

}  // namespace quor::bridge
