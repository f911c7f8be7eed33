#pragma once
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/caller.hpp"
#include "support/result.hpp"

namespace quor::bridge {

class Bridge;

// ok, payload: the result, or the rejection text as a JSON string. Called exactly once, on any thread.
using Reply = std::function<void(bool ok, nlohmann::json payload)>;

struct Invocation {
    const Caller& caller;
    std::string_view name;     // "window.set_size"
    std::string_view command;  // "set_size"
    const nlohmann::json& args;
    Bridge& bridge;
    // For a command that answers later without holding its worker: takes over the answer, so the command's
    // return value is ignored and the reply must be called exactly once.
    std::function<Reply()> defer;
};

using Command = std::function<Result<nlohmann::json>(const Invocation&)>;
using CommandGroup = std::map<std::string, Command, std::less<>>;

}  // namespace quor::bridge
