/*
 * Turns the deep-link section of the configuration into a Config: read_config checks the section,
 * read_desktop takes one protocol record or a list of them, read_protocol checks each field of a
 * record, and strings checks the lists inside it. Config::schemes flattens the records' schemes
 * for is_link, which matches a command-line argument's scheme prefix, and link_text cleans up that
 * argument before it is passed on.
 */
#include "services/deep_link/config.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace quor::deep_link {

namespace {

using nlohmann::json;

Result<std::vector<std::string>> strings(const json& j, const char* key) {
    // key only names the field in the message; an empty list is accepted and yields no strings.
    if (!j.is_array()) return fail(std::string("`") + key + "` must be a list of strings");
    std::vector<std::string> out;
    for (const auto& s : j) {
        if (!s.is_string()) return fail(std::string("`") + key + "` must be a list of strings");
        out.push_back(s.get<std::string>());
    }
    return out;
}

Result<Protocol> read_protocol(const json& j) {
    if (!j.is_object()) return fail("a protocol record must be an object");
    Protocol p;
    // Absent fields stay empty (no schemes, no domains, no name or role), so {} is a valid record.
    for (const auto& [key, value] : j.items()) {
        if (key == "schemes" || key == "domains") {
            auto list = strings(value, key == "schemes" ? "schemes" : "domains");
            if (!list) return fail(list.error());
            (key == "schemes" ? p.schemes : p.domains) = std::move(*list);
        } else if (key == "name" || key == "role") {
            if (!value.is_string()) return fail("`" + key + "` must be a string");
            (key == "name" ? p.name : p.role) = value.get<std::string>();
        } else {
            return fail("unknown field `" + key + "` in a protocol record");
        }
    }
    return p;
}

// One record, or else a list of records.
Result<std::vector<Protocol>> read_desktop(const json& j) {
    // An array is never an object, so a list always falls through here; an object with a bad field
    // also falls through, and then fails below with the general message rather than the record's
    // own.
    if (auto one = read_protocol(j)) return std::vector<Protocol>{std::move(*one)};
    if (!j.is_array()) return fail("`desktop` must be a protocol record or a list of protocol records");
    std::vector<Protocol> out;
    for (const auto& record : j) {
        auto p = read_protocol(record);
        if (!p) return fail("`desktop` must be a protocol record or a list of protocol records: " + p.error());
        out.push_back(std::move(*p));
    }
    return out;
}

}  // namespace

std::vector<std::string> Config::schemes() const {
    std::vector<std::string> out;
    for (const auto& p : desktop) out.insert(out.end(), p.schemes.begin(), p.schemes.end());
    return out;
}

Result<Config> read_config(const json& section) {
    Config c;
    if (section.is_null()) return c;
    if (!section.is_object()) return fail("the deep-link configuration must be an object");
    if (const auto it = section.find("desktop"); it != section.end()) {
        auto desktop = read_desktop(*it);
        if (!desktop) return fail(desktop.error());
        c.desktop = std::move(*desktop);
    }
    if (const auto it = section.find("mobile"); it != section.end()) {
        if (!it->is_array()) return fail("`mobile` must be a list of associated-domain records");
        c.mobile = *it;
    }
    return c;
}

bool is_link(std::string_view arg, const std::vector<std::string>& schemes) {
    // The scheme is everything before the first colon: "MyApp:open" against "myapp" matches, and
    // an argument with no colon never does.
    const auto colon = arg.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = arg.substr(0, colon);
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::any_of(schemes,
                               [&](const std::string& s) { return std::ranges::equal(s, scheme, {}, lower, lower); });
}

std::string link_text(std::string_view arg) {
    return text::sanitize_utf8(arg);
}

}  // namespace quor::deep_link
