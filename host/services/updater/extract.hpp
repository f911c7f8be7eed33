#pragma once
// Unpacking an update archive: a gzip'd tar holding one bundle directory.
#include <cstdint>
#include <filesystem>
#include <span>

#include "support/result.hpp"

namespace quor::updater {

// What an archive may unpack to: far above any real bundle, well below what fills a disk or its inodes.
struct ExtractLimits {
    std::uint64_t bytes = std::uint64_t{1} << 30;
    std::uint64_t entries = 100'000;
};

// Unpacks `archive` into the existing directory `dir`, whose path must hold no symbolic link. Each entry's first
// path component (the bundle's own name in the archive) is dropped. Entries that could write outside `dir`, hard
// links, special files and archives beyond `limits` are refused. On failure `dir` may hold part of the archive.
Status extract(std::span<const std::uint8_t> archive, const std::filesystem::path& dir,
               const ExtractLimits& limits = {});

}  // namespace quor::updater
