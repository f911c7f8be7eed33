/*
 * Answers lookups by linear scan over the table's spans: the first asset whose key equals the key
 * given, and every inline hash recorded for a page.
 */
#include "assets/asset_table.hpp"

namespace quor::assets {

const Asset* AssetTable::find(std::string_view key) const {
    for (const auto& a : assets_)
        if (a.key == key) return &a;
    return nullptr;
}

std::vector<InlineHash> AssetTable::hashes_of(std::string_view page) const {
    std::vector<InlineHash> out;
    for (const auto& h : hashes_)
        if (h.page == page) out.push_back(h);
    return out;
}

}  // namespace quor::assets
