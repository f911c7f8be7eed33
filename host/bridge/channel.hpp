#pragma once
// A stream of messages from a running command back to the page that passed the channel.
#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/command.hpp"

namespace quor::bridge {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

class Channel {
public:
    // Reads the argument member `key`, which the page writes as "__CHANNEL__:<callback id>".
    static Result<std::shared_ptr<Channel>> from_arg(const Invocation& inv, std::string_view key);

    Channel(Bridge& bridge, std::string webview, std::uint32_t callback)
        : bridge_(bridge), webview_(std::move(webview)), callback_(callback) {}
    ~Channel();  // the end notice, with the number of messages sent
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Members keep the order they were written in.
    void send(nlohmann::ordered_json message);

private:
    Bridge& bridge_;
    std::string webview_;
    std::uint32_t callback_;
    std::atomic<std::uint64_t> next_{0};
};

}  // namespace quor::bridge
