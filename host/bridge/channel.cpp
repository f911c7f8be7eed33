/*
 * Lets a running command stream JSON messages back to the page through the bridge's callbacks.
 * from_arg parses the page's channel string into a callback id bound to the caller's webview; each
 * send numbers its message, and destruction sends an end notice carrying the count.
 */
#include "bridge/channel.hpp"

#include <charconv>

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"

namespace quor::bridge {

Result<std::shared_ptr<Channel>> Channel::from_arg(const Invocation& inv, std::string_view key) {
    auto text = arg<std::string>(inv, key);
    if (!text) return fail(text.error());
    std::string_view s = *text;
    std::uint32_t id = 0;
    if (s.starts_with(kChannelPrefix)) {
        s.remove_prefix(kChannelPrefix.size());
        // All of the text after the prefix must be digits that fit a uint32, so "__CHANNEL__:12x"
        // and an empty id are rejected.
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
        if (ec == std::errc{} && end == s.data() + s.size() && !s.empty())
            return std::make_shared<Channel>(inv.bridge, inv.caller.webview, id);
    }
    return fail(arg_error_prefix(inv, key) + "invalid channel value `" + *text + "`, expected a string in the `" +
                std::string(kChannelPrefix) + "ID` format");
}

Channel::~Channel() {
    bridge_.run_callback(webview_, callback_, nlohmann::json{{"index", next_.load()}, {"end", true}});
}

void Channel::send(nlohmann::ordered_json message) {
    // The atomic post-increment gives concurrent senders distinct indices from 0 up.
    const std::uint64_t index = next_++;
    bridge_.run_callback(webview_, callback_, nlohmann::ordered_json{{"index", index}, {"message", std::move(message)}});
}

}  // namespace quor::bridge
