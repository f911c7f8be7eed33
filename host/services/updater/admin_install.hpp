#pragma once
// The administrator's side of an update, run as root by quorprompter-install from the installed bundle: it trusts
// nothing the user can still change. The archive is read once into memory and its signature checked there with the
// key built into the installer, it is unpacked beside the bundle in a directory only root can write, and the new
// bundle gets the owner, group and mode of the one it replaces before the swap.
#include <filesystem>
#include <functional>
#include <string_view>

#include "services/updater/bundle_dirs.hpp"
#include "support/result.hpp"

namespace quor::updater {

// `signature` is the Base64 of the minisign signature file, `public_key` that of the public key file. `verified`
// runs once the bytes in memory have passed the check (tests use it to change the user's copy then).
Status install_as_administrator(const std::filesystem::path& archive_file, std::string_view signature,
                                std::string_view public_key, const std::filesystem::path& bundle,
                                const FileCalls& calls = {}, const std::function<void()>& verified = {});

}  // namespace quor::updater
