#pragma once
// Unpacking an update archive: a gzip'd tar holding one bundle directory.
#include <cstdint>
#include <filesystem>
#include <span>

#include "support/result.hpp"

namespace quor::updater {

// Unpacks `archive` into the existing directory `dir`, whose path must hold no symbolic link. Each entry's first
// path component (the bundle's own name in the archive) is dropped. Entries that could write outside `dir`, hard
// links and special files are refused. On failure `dir` may hold part of the archive.
Status extract(std::span<const std::uint8_t> archive, const std::filesystem::path& dir);

}  // namespace quor::updater
