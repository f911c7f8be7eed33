#pragma once
// Fetching a release's archive with progress, and proving it with the release signature before anything is kept.
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge/resources.hpp"
#include "services/updater/pending.hpp"
#include "support/http.hpp"
#include "support/result.hpp"

namespace quor::updater {

using Archive = std::vector<std::uint8_t>;

// A verified archive held for the page until it is installed or closed.
struct DownloadedArchive : bridge::Resource {
    explicit DownloadedArchive(Archive bytes) : bytes(std::move(bytes)) {}
    Archive bytes;
};

// What the page may change for one download; the pending update itself stays as it is.
struct DownloadOptions {
    std::optional<http::Headers> headers{};  // replaces the update's headers; same-name pairs are all sent
    std::optional<std::chrono::milliseconds> timeout{};
};

// Receives "Started", "Progress" and "Finished" messages as the body arrives.
using ProgressSink = std::function<void(nlohmann::ordered_json message)>;

// The release's archive, downloaded and verified against the update's signature and public key.
Result<Archive> download(const http::Client& client, const PendingUpdate& update, const DownloadOptions& options,
                         const ProgressSink& progress);

}  // namespace quor::updater
