#pragma once
// Replacing this application's bundle on disk with the one in a verified update archive. The running process goes
// on with the version it started with; the next start runs the new one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/updater/bundle_dirs.hpp"
#include "services/updater/extract.hpp"
#include "services/updater/privileged.hpp"
#include "support/result.hpp"

namespace quor::updater {

// The program beside the app that installs an update with administrator rights (see admin_install.hpp).
inline constexpr std::string_view kAdminInstaller = "quorprompter-install";

// Runs a program (argv[0] an absolute path) with administrator rights; an error when it could not start, was
// cancelled or failed.
using PrivilegedRunner = std::function<Status(const std::vector<std::string>& argv)>;

// Installs a verified gzip'd tar archive over the bundle directory `location`. Where the user may not replace the
// bundle, the bundle's own administrator installer gets the archive and its signature (`signature`, the Base64
// of the minisign file) and checks them again itself. Blocks; call from a pool task.
Status install(std::span<const std::uint8_t> archive, std::string_view signature, const std::filesystem::path& location,
               const PrivilegedRunner& privileged = run_with_pkexec);

namespace detail {

Status install(std::span<const std::uint8_t> archive, std::string_view signature, const std::filesystem::path& location,
               const PrivilegedRunner& privileged, const FileCalls& calls);

}  // namespace detail

// Puts the archive's bundle at `location` as the calling user would (unpack beside it, then swap); `denied` when
// the user may not (no directory can be made beside it, or the bundle may not be moved). Shared with the
// administrator's installer.
Result<SwapDenied> unpack_and_swap(std::span<const std::uint8_t> archive, const std::filesystem::path& location,
                                   const FileCalls& calls,
                                   const std::function<Status(const std::filesystem::path& unpacked)>& prepare = {});

}  // namespace quor::updater
