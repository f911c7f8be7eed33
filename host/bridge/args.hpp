/*
 * Reads named members from a command's JSON arguments into typed Results, and words each failure
 * with the key and the command name for the page. arg requires the member. optional_arg treats an
 * absent or null member, or arguments that are not an object, as empty. Both convert through
 * json_as, which sends integer types through json_integer for a type and range check. Every other
 * type goes through the JSON library's get, and its exceptions become failures.
 */
#pragma once
// Reading a command's arguments, with the rejection texts the page sees for a bad call.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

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
    // Arguments that are not an object are reported as a missing key, not as a type error.
    if (!inv.args.is_object()) return fail(missing_key(inv, key));
    const auto it = inv.args.find(key);
    if (it == inv.args.end()) return fail(missing_key(inv, key));
    auto value = parse(*it);
    if (!value) return fail(arg_error_prefix(inv, key) + value.error());
    return std::move(*value);
}

// The JSON library would quietly turn true, -1, 1.9 or 2^40 into some unsigned number: integers are checked
// for their JSON type and range first.
template <class T>
constexpr const char* integer_name() {
    if constexpr (std::is_same_v<T, std::uint32_t>)
        return "an unsigned 32-bit integer";
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return "a 32-bit integer";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "an unsigned 64-bit integer";
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return "a 64-bit integer";
    else
        static_assert(sizeof(T) == 0, "name this integer type");
}

template <class T>
Result<T> json_integer(const nlohmann::json& j) {
    const auto wrong = [&] { return fail(std::string("expected ") + integer_name<T>() + ", found " + j.dump()); };
    // The library stores non-negative JSON integers as unsigned, so only the upper bound applies
    // here. For int32_t, 3000000000 fails.
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return wrong();
        return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
        // Negative values arrive here. The upper test only runs for v > 0 and compares as unsigned
        // so the bounds cannot overflow. For uint32_t, -1 is below 0 and fails.
        const auto v = j.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return wrong();
        return static_cast<T>(v);
    }
    // Floats, booleans, strings and everything else fail, so 1.9 or true is never truncated to an
    // integer.
    return wrong();
}

template <class T>
Result<T> json_as(const nlohmann::json& j) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return json_integer<T>(j);
    try {
        return j.get<T>();
    } catch (const nlohmann::json::exception& e) {
        // The library's exception text becomes the failure reason.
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
    // Unlike arg, arguments that are not an object give an empty value rather than a failure.
    if (!inv.args.is_object()) return std::optional<T>{};
    const auto it = inv.args.find(key);
    // Null counts as left out. A value that is present but of the wrong type still fails.
    if (it == inv.args.end() || it->is_null()) return std::optional<T>{};
    auto value = json_as<T>(*it);
    if (!value) return fail(arg_error_prefix(inv, key) + value.error());
    return std::optional<T>(std::move(*value));
}

}  // namespace quor::bridge
