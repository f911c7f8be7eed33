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

struct Invocation {
    const Caller& caller;
    std::string_view name;     // "window.set_size"
    std::string_view command;  // "set_size"
    const nlohmann::json& args;
    Bridge& bridge;
};

using Command = std::function<Result<nlohmann::json>(const Invocation&)>;
using CommandGroup = std::map<std::string, Command, std::less<>>;

}  // namespace quor::bridge
