#pragma once
// The directories an installation works in beside the bundle, and the swap that puts a new bundle in place.
// Each working directory is locked (flock) for as long as its installation runs, so that the next installation can
// tell a tree left behind by a killed one (removed) from the tree of one still running (left alone).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "support/result.hpp"

namespace quor::updater {

// Hidden names beside the bundle; the random part comes from mkdtemp.
inline constexpr std::string_view kNewPrefix = ".quorprompter-new-";
inline constexpr std::string_view kOldPrefix = ".quorprompter-old-";

// The system calls whose failures choose the installer's path. Tests replace them to cause what a run as root
// cannot (permission denied, another file system, no atomic exchange); same contract as the calls: failure sets
// errno.
struct FileCalls {
    std::function<char*(char*)> mkdtemp = ::mkdtemp;
    std::function<int(const char*, const char*)> rename = ::rename;
    // Swaps two paths in one step (renameat2 with RENAME_EXCHANGE).
    std::function<int(const char*, const char*)> exchange = exchange_paths;
    // Whose files can't be trusted to run as root: the installing user's.
    std::function<uid_t()> user = ::geteuid;

    static int exchange_paths(const char* a, const char* b);
};

bool is_denied(std::error_code ec);

// A locked directory of ours, removed with its content when it goes out of scope.
class WorkDir {
public:
    static std::expected<WorkDir, std::error_code> make(const FileCalls& calls, const std::filesystem::path& parent,
                                                        std::string_view prefix);
    WorkDir(WorkDir&& other) noexcept;
    WorkDir& operator=(WorkDir&&) = delete;
    ~WorkDir();

    const std::filesystem::path& path() const { return path_; }
    // For when it holds the only copy of the old bundle.
    void keep() { path_.clear(); }

private:
    WorkDir(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    int fd_;
};

// Removes the working directories of installations that no longer run from beside `location`. Where an
// interrupted installation left the old bundle set aside and nothing at `location`, the old bundle goes back.
void sweep_stale(const std::filesystem::path& location);

// How a swap ended: done, or refused because the user may not move the bundle (the administrator's path applies).
enum class SwapDenied { No, Yes };

// Puts the tree in `fresh` at `location`, in one step where the file system allows, else parking the old bundle
// beside it until the new one is in. On success `fresh` holds the old bundle; on failure `location` holds it still
// (or, when even that failed, a kept directory beside it does).
Result<SwapDenied> swap_in(const FileCalls& calls, const WorkDir& fresh, const std::filesystem::path& location);

}  // namespace quor::updater
