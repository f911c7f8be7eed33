#pragma once
// The document's files, Brotli-compressed into the executable at build time.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quor::assets {

struct Asset {
    std::string_view key;  // "/index.html"
    std::span<const unsigned char> brotli;
};

// Hash source of an inline <script> or <style> element found in a page when it was embedded.
struct InlineHash {
    std::string_view page;
    bool script;
    std::string_view source;  // 'sha256-…'
};

class AssetTable {
public:
    AssetTable() = default;
    AssetTable(std::span<const Asset> assets, std::span<const InlineHash> hashes) : assets_(assets), hashes_(hashes) {}

    const Asset* find(std::string_view key) const;
    std::vector<InlineHash> hashes_of(std::string_view page) const;
    std::span<const Asset> all() const { return assets_; }

private:
    std::span<const Asset> assets_;
    std::span<const InlineHash> hashes_;
};

// Defined by the generated source.
AssetTable embedded_assets();

}  // namespace quor::assets
