/*
 * Holds host objects that pages refer to by numeric id, in one table per webview, one per window
 * and one for the application. Each table guards its map with its own mutex, while Resources
 * guards the label-to-table maps. Removing an object or a whole table takes it out under the lock
 * and closes it afterwards, so a slow close does not hold up other callers.
 */
#include "bridge/resources.hpp"

#include <vector>

#include "support/random.hpp"

namespace quor::bridge {

std::string invalid_resource_id(std::uint32_t rid) {
    return "The resource id " + std::to_string(rid) + " is invalid.";
}

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    std::uint32_t rid;
    // Redrawn until unused, so ids within one table are unique.
    do rid = random::u32();
    while (items_.contains(rid));
    items_.emplace(rid, std::move(resource));
    return rid;
}

Result<std::shared_ptr<Resource>> ResourceTable::get(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(rid);
    if (it == items_.end()) return fail(invalid_resource_id(rid));
    return it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
    std::shared_ptr<Resource> resource;
    {
        std::lock_guard lock(mutex_);
        const auto it = items_.find(rid);
        if (it == items_.end()) return false;
        // Moving the pointer out keeps the object alive through close even when the map held its
        // last reference.
        resource = std::move(it->second);
        items_.erase(it);
    }
    resource->close();  // outside the lock: closing may take time
    return true;
}

void ResourceTable::clear() {
    std::map<std::uint32_t, std::shared_ptr<Resource>> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(items_);
    }
    for (auto& [_, r] : items) r->close();
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

// Creates a table on first use, so a lookup never fails; close therefore leaves empty tables
// behind for labels it is given.
std::shared_ptr<ResourceTable> Resources::table_for(Tables& tables, const std::string& label) {
    std::lock_guard lock(mutex_);
    auto& slot = tables[label];
    if (!slot) slot = std::make_shared<ResourceTable>();
    return slot;
}

void Resources::drop(Tables& tables, const std::string& label) {
    std::shared_ptr<ResourceTable> table;
    {
        std::lock_guard lock(mutex_);
        auto node = tables.extract(label);
        // The entry is gone once the lock is released; a later lookup of the label gets a fresh
        // empty table while this one is cleared.
        if (!node.empty()) table = std::move(node.mapped());
    }
    if (table) table->clear();
}

std::shared_ptr<ResourceTable> Resources::webview(const std::string& label) {
    return table_for(webviews_, label);
}

std::shared_ptr<ResourceTable> Resources::window(const std::string& label) {
    return table_for(windows_, label);
}

Status Resources::close(const std::string& webview_label, const std::string& window_label, std::uint32_t rid) {
    // The first table holding the id closes it and the rest are not searched.
    if (webview(webview_label)->close(rid) || window(window_label)->close(rid) || app_.close(rid)) return {};
    return fail(invalid_resource_id(rid));
}

void Resources::drop_webview(const std::string& label) {
    drop(webviews_, label);
}

void Resources::drop_window(const std::string& label) {
    drop(windows_, label);
}

}  // namespace quor::bridge
