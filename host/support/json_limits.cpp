#include "support/json_limits.hpp"

namespace quor::json_limits {

namespace {

// Thrown from inside the parser's callback, which has no other way to stop it.
struct TooDeep {};

}  // namespace

std::string too_deep(std::size_t max_depth) {
    return "JSON nested deeper than " + std::to_string(max_depth) + " levels";
}

Result<nlohmann::json> parse(std::string_view text, std::size_t max_depth,
                             const nlohmann::json::parser_callback_t& watch) {
    using Event = nlohmann::json::parse_event_t;
    const nlohmann::json::parser_callback_t bounded = [&](int depth, Event event, nlohmann::json& parsed) {
        // The callback's depth counts the containers already open around the one that starts.
        if ((event == Event::object_start || event == Event::array_start) &&
            static_cast<std::size_t>(depth) >= max_depth)
            throw TooDeep{};
        return watch ? watch(depth, event, parsed) : true;
    };
    try {
        return nlohmann::json::parse(text, bounded);
    } catch (const TooDeep&) {
        return fail(too_deep(max_depth));
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace quor::json_limits
