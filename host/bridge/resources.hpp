#pragma once
// Host objects that a page refers to by id (a pending update, a downloaded archive).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/result.hpp"

namespace quor::bridge {

class Resource {
public:
    virtual ~Resource() = default;
    // Called when the page closes the object; dropping the last reference frees it.
    virtual void close() {}
};

std::string invalid_resource_id(std::uint32_t rid);

class ResourceTable {
public:
    // The id is drawn from the OS random source; a number already in use is drawn again.
    std::uint32_t add(std::shared_ptr<Resource> resource);
    Result<std::shared_ptr<Resource>> get(std::uint32_t rid) const;
    template <class T>
    Result<std::shared_ptr<T>> get_as(std::uint32_t rid) const {
        auto r = get(rid);
        if (!r) return fail(r.error());
        auto typed = std::dynamic_pointer_cast<T>(*r);
        if (!typed) return fail(invalid_resource_id(rid));
        return typed;
    }
    // Removes and closes; false when the id is not here.
    bool close(std::uint32_t rid);
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
};

// The tables of every webview, every window and the application.
class Resources {
public:
    std::shared_ptr<ResourceTable> webview(const std::string& label);
    std::shared_ptr<ResourceTable> window(const std::string& label);
    ResourceTable& app() { return app_; }
    // Looks in the webview's table, then the window's, then the application's.
    Status close(const std::string& webview, const std::string& window, std::uint32_t rid);
    void drop_webview(const std::string& label);
    void drop_window(const std::string& label);

private:
    std::mutex mutex_;
    using Tables = std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>>;
    std::shared_ptr<ResourceTable> table_for(Tables& tables, const std::string& label);
    void drop(Tables& tables, const std::string& label);

    Tables webviews_, windows_;
    ResourceTable app_;
};

}  // namespace quor::bridge
