#pragma once
// The `deep-link` configuration section: the URL schemes the application claims.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace quor::deep_link {

struct Protocol {
    std::vector<std::string> schemes;
    std::vector<std::string> domains;
    std::optional<std::string> name;
    std::optional<std::string> role;
};

struct Config {
    std::vector<Protocol> desktop;  // one record or a list of them in the section
    nlohmann::json mobile;          // kept as given; nothing on the desktop reads it

    // Every scheme of every desktop record, in order.
    std::vector<std::string> schemes() const;
};

// A missing (null) section is an empty configuration. Unknown keys of the section are skipped; an unknown key of a
// protocol record makes the record invalid.
Result<Config> read_config(const nlohmann::json& section);

// Whether a command-line argument is a link of one of `schemes` (compared without regard to ASCII case); the app
// takes only those and ignores every other argument.
bool is_link(std::string_view arg, const std::vector<std::string>& schemes);

// A link argument as the URL parser reads it, every invalid UTF-8 sequence as U+FFFD. The session bus carries only
// UTF-8, so this is what a start hands to the running instance, and what a first start imports.
std::string link_text(std::string_view arg);

}  // namespace quor::deep_link
