#pragma once
// Asking the update endpoints for a release newer than the running one.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "services/updater/manifest.hpp"
#include "support/http.hpp"
#include "support/result.hpp"
#include "support/semver.hpp"

namespace quor::updater {

// What the page may pass to a check (and, through the pending update, to the download).
struct CheckOptions {
    http::Headers headers;  // merged: a later pair replaces an earlier one of the same name
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    std::optional<std::string> target;
    bool allow_downgrades = false;
};

struct CheckSettings {
    std::vector<std::string> endpoints;  // absolute https URLs, possibly with {{…}} placeholders
    semver::Version current;
    Platform platform;  // target already replaced by the caller's, when given
};

struct Release {
    Manifest manifest;
    nlohmann::json raw;   // exactly as received
    PlatformEntry entry;  // the archive for this machine
};

// The endpoint with its placeholders filled in (each value percent-encoded), still to be parsed; an error for a
// value of only dots.
Result<std::string> expand_endpoint(const std::string& endpoint, const semver::Version& current,
                                    const Platform& platform);

// The release when it is an update, none when it is not; an error text when no endpoint gave a usable answer.
Result<std::optional<Release>> check(const http::Client& client, const CheckSettings& settings,
                                     const CheckOptions& options);

}  // namespace quor::updater
