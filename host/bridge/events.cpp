/*
 * Keeps the page listeners of named host events and turns an emission into the deliveries each
 * listening webview should get. One mutex guards the listener list; deliveries copies the matches
 * out while holding it, so the sending to pages happens without the lock.
 */
#include "bridge/events.hpp"

#include <algorithm>

namespace quor::bridge {

// An empty name passes, since all_of holds on an empty range.
Status check_event_name(std::string_view name) {
    const bool ok = std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
    if (!ok) return fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name));
    return {};
}

Result<EventTarget> EventTarget::from_json(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string())
        return fail("event target must be an object with a string `kind`");
    EventTarget t;
    t.kind = j["kind"].get<std::string>();
    if (t.kind == "Any") return t;
    if (!j.contains("label") || !j["label"].is_string()) return fail("event target `" + t.kind + "` needs a `label`");
    t.label = j["label"].get<std::string>();
    return t;
}

// Either side being Any matches everything; otherwise labels must be equal and the kinds equal or
// one of them AnyLabel. Example: {Window, "main"} matches {AnyLabel, "main"}, but not {Webview,
// "main"} or {Window, "other"}.
bool EventTarget::matches(const EventTarget& other) const {
    if (kind == "Any" || other.kind == "Any") return true;
    if (label != other.label) return false;
    return kind == "AnyLabel" || other.kind == "AnyLabel" || kind == other.kind;
}

std::uint32_t EventHub::listen(const std::string& webview, const std::string& event, EventTarget target,
                               std::uint32_t handler) {
    std::lock_guard lock(mutex_);
    // Ids come from one counter shared across all webviews and events.
    const std::uint32_t id = next_id_++;
    listeners_.push_back({webview, event, std::move(target), id, handler});
    return id;
}

void EventHub::unlisten(const std::string& webview, const std::string& event, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // Id, event and webview must all match, so a page cannot remove another page's listener by its
    // id alone.
    std::erase_if(listeners_,
                  [&](const Listener& l) { return l.id == id && l.event == event && l.webview == webview; });
}

void EventHub::forget_webview(const std::string& webview) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

// Each delivery's event object carries the listener's own id, so the page can tell which of its
// listeners fired.
std::vector<Delivery> EventHub::deliveries(const std::string& event, const EventTarget& target,
                                           const nlohmann::json& payload) const {
    std::lock_guard lock(mutex_);
    std::vector<Delivery> out;
    for (const auto& l : listeners_)
        if (l.event == event && l.target.matches(target))
            out.push_back({l.webview, l.handler, {{"event", event}, {"id", l.id}, {"payload", payload}}});
    return out;
}

std::size_t EventHub::size() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

}  // namespace quor::bridge
