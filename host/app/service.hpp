#pragma once
// A host service: reads its configuration section, hears application events, may offer a command group.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command.hpp"
#include "platform/shell.hpp"
#include "support/result.hpp"

namespace quor::bridge {
class Bridge;
}

namespace quor::app {

struct AppEvent {
    enum class Kind { Ready, OpenedUrls, WindowDestroyed, FileDropped, Exit };
    Kind kind;
    std::vector<std::string> urls;                // OpenedUrls
    std::string window;                           // WindowDestroyed, FileDropped
    std::optional<platform::DroppedFile> file{};  // FileDropped
};

struct Service {
    std::string name;
    // Runs once when the application is built, with the service's configuration section (null when absent).
    std::function<Status(const nlohmann::json& section, bridge::Bridge& bridge)> setup{};
    std::function<void(const AppEvent&)> on_event{};
    // Commands under the group of the same name as the service's command prefix.
    std::optional<std::pair<std::string, bridge::CommandGroup>> commands{};
};

}  // namespace quor::app
