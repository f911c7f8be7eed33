#pragma once
// Answers requests of the private scheme from the embedded table.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.hpp"

namespace quor::assets {

inline constexpr std::string_view kOrigin = "appui://localhost";

struct ServedAsset {
    std::string bytes;
    std::string mime;
    std::string policy;  // empty unless the asset is an HTML page
};

// Lookup with the document fallbacks; nullopt-like failure when even the document is missing.
std::optional<ServedAsset> lookup(const AssetTable& table, std::string_view path, std::string_view policy,
                                  const std::vector<std::string>& global_hashes);

struct Response {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

Response handle_request(const AssetTable& table, std::string_view url, std::string_view policy,
                        const std::vector<std::string>& global_hashes);

// The request path as the lookup normalises it (trailing and leading slash, percent-decoding, empty → index.html).
std::string normalise_path(std::string_view path);

}  // namespace quor::assets
