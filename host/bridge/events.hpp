#pragma once
// Page listeners of host events, per webview.
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace quor::bridge {

Status check_event_name(std::string_view name);

// Where an emission goes, or what a listener wants to hear: {"kind": "Any"} or a kind with a "label".
struct EventTarget {
    std::string kind = "Any";
    std::string label;

    static Result<EventTarget> from_json(const nlohmann::json& j);
    bool matches(const EventTarget& other) const;
};

struct Delivery {
    std::string webview;
    std::uint32_t handler;  // the page's callback id
    nlohmann::json event;   // {event, id, payload}
};

class EventHub {
public:
    std::uint32_t listen(const std::string& webview, const std::string& event, EventTarget target,
                         std::uint32_t handler);
    void unlisten(const std::string& webview, const std::string& event, std::uint32_t id);
    // The page went away (reload or close): its callbacks are gone with it.
    void forget_webview(const std::string& webview);
    std::vector<Delivery> deliveries(const std::string& event, const EventTarget& target,
                                     const nlohmann::json& payload) const;
    std::size_t size() const;

private:
    struct Listener {
        std::string webview, event;
        EventTarget target;
        std::uint32_t id, handler;
    };
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::uint32_t next_id_ = 0;
};

}  // namespace quor::bridge
