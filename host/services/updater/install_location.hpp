#pragma once
// Where an update may be installed: the directory of the running executable, and only when that directory is this
// application's own bundle. An executable in a shared directory such as /usr/bin is never replaced.
#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace quor::updater {

inline constexpr std::string_view kBundleMarker = ".quorprompter-bundle";

// The bundle holding `executable` (an absolute path), recognised by its marker naming `identifier`.
Result<std::filesystem::path> install_location(const std::filesystem::path& executable, std::string_view identifier);

// The running executable's own path, as the system reports it.
Result<std::filesystem::path> running_executable();

}  // namespace quor::updater
