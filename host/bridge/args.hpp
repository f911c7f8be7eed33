#pragma once
// Reading a command's arguments, with the rejection texts the page sees for a bad call.
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.hpp"

namespace quor::bridge {

inline std::string arg_error_prefix(const Invocation& inv, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(inv.command) + "`: ";
}

inline std::string missing_key(const Invocation& inv, std::string_view key) {
    return arg_error_prefix(inv, key) + "command " + std::string(inv.command) + " missing required key " +
           std::string(key);
}

// A member that must be there. Its value is converted by `parse(json) -> Result<T>`.
template <class T, class Parse>
Result<T> arg_with(const Invocation& inv, std::string_view key, Parse parse) {
    if (!inv.args.is_object()) return fail(missing_key(inv, key));
    const auto it = inv.args.find(key);
    if (it == inv.args.end()) return fail(missing_key(inv, key));
    auto value = parse(*it);
    if (!value) return fail(arg_error_prefix(inv, key) + value.error());
    return std::move(*value);
}

template <class T>
Result<T> json_as(const nlohmann::json& j) {
    try {
        return j.get<T>();
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

template <class T>
Result<T> arg(const Invocation& inv, std::string_view key) {
    return arg_with<T>(inv, key, json_as<T>);
}

// A member that may be left out (or null).
template <class T>
Result<std::optional<T>> optional_arg(const Invocation& inv, std::string_view key) {
    if (!inv.args.is_object()) return std::optional<T>{};
    const auto it = inv.args.find(key);
    if (it == inv.args.end() || it->is_null()) return std::optional<T>{};
    auto value = json_as<T>(*it);
    if (!value) return fail(arg_error_prefix(inv, key) + value.error());
    return std::optional<T>(std::move(*value));
}

}  // namespace quor::bridge
