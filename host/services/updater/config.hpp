#pragma once
// The `updater` configuration section: where to ask for releases and the key that signs them.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace quor::updater {

struct Config {
    std::vector<std::string> endpoints;  // https only
    std::string pubkey;
};

Result<Config> read_config(const nlohmann::json& section);

}  // namespace quor::updater
