#pragma once
// The host services, registered in this order. Each gains its commands and event hooks as its feature lands.
#include <filesystem>
#include <memory>

#include "app/service.hpp"

namespace quor::platform {
class GlobalKeys;
class DesktopShortcuts;
}  // namespace quor::platform

namespace quor::services {

app::Service permissions();
app::Service deep_link();
app::Service updater();
// Hands a file dropped on a window to that window's page.
app::Service file_drop();
// Grabs its keys through `keys` on X11; where grabs don't reach other programs, `desktop` binds them instead.
app::Service shortcuts(std::unique_ptr<platform::GlobalKeys> keys, std::unique_ptr<platform::DesktopShortcuts> desktop);
// Follows the presenter's words with the speech model Debian installs; tests name another model directory.
app::Service follow();
app::Service follow(std::filesystem::path model_directory);

}  // namespace quor::services
