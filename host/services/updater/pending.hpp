#pragma once
// A release found by a check, held for the page under an id until it is downloaded, installed or closed.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/resources.hpp"
#include "support/http.hpp"

namespace quor::updater {

struct PendingUpdate : bridge::Resource {
    std::string current_version;
    std::string version;              // normalised: v1.4.0 is held as 1.4.0
    std::optional<std::string> date;  // RFC 3339, as the page gets it
    std::optional<std::string> notes;
    nlohmann::json raw;
    std::string target;
    std::string download_url;
    std::string signature;
    // From the check's options; the check's own accept header is not among them.
    http::Headers headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    std::filesystem::path install_location;
    std::string pubkey;
};

}  // namespace quor::updater
