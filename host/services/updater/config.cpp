/*
 * Checks the `updater` JSON section and turns it into a Config; a null section yields an empty
 * one.
 */
#include "services/updater/config.hpp"

#include "support/url.hpp"

namespace quor::updater {

Result<Config> read_config(const nlohmann::json& section) {
    Config c;
    if (section.is_null()) return c;
    if (!section.is_object()) return fail("the updater configuration must be an object");
    // Any non-string element rejects the whole list, not just that entry.
    if (const auto it = section.find("endpoints"); it != section.end()) {
        if (!it->is_array()) return fail("`endpoints` must be a list of URLs");
        for (const auto& e : *it) {
            if (!e.is_string()) return fail("`endpoints` must be a list of URLs");
            auto parsed = url::parse(e.get<std::string>());
            if (!parsed) return fail(parsed.error());
            // Each URL must parse and use https. The original string is kept, not the parsed href.
            if (parsed->scheme() != "https")
                return fail("The configured updater endpoint must use a secure protocol like `https`.");
            c.endpoints.push_back(e.get<std::string>());
        }
    }
    if (const auto it = section.find("pubkey"); it != section.end()) {
        if (!it->is_string()) return fail("`pubkey` must be a string");
        c.pubkey = it->get<std::string>();
    }
    return c;
}

}  // namespace quor::updater
