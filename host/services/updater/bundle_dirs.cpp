#include "services/updater/bundle_dirs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace quor::updater {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

int open_dir(const fs::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_ours(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    return (name.starts_with(kNewPrefix) || name.starts_with(kOldPrefix)) && entry.is_directory() &&
           !entry.is_symlink();
}

}  // namespace

int FileCalls::exchange_paths(const char* a, const char* b) {
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

bool is_denied(std::error_code ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

std::expected<WorkDir, std::error_code> WorkDir::make(const FileCalls& calls, const fs::path& parent,
                                                      std::string_view prefix) {
    std::string name = (parent / prefix).string() + "XXXXXX";
    if (!calls.mkdtemp(name.data())) return std::unexpected(last_error());
    const int fd = open_dir(name);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        const auto error = last_error();
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        fs::remove_all(name, ignored);
        return std::unexpected(error);
    }
    return WorkDir(fs::path(name), fd);
}

WorkDir::WorkDir(WorkDir&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {
    other.path_.clear();
}

WorkDir::~WorkDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
    if (fd_ >= 0) ::close(fd_);  // the lock goes only once the tree is gone
}

void sweep_stale(const fs::path& location) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(location.parent_path(), ec)) {
        if (!is_ours(entry)) continue;
        const int fd = open_dir(entry.path());
        if (fd < 0) continue;
        // A lock we can't have belongs to an installation still running.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code missing;
            const fs::path parked = entry.path() / "current_app";
            if (!fs::exists(location, missing) && !missing && fs::is_directory(parked, missing))
                ::rename(parked.c_str(), location.c_str());
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
        ::close(fd);
    }
}

namespace {

std::error_code rename(const FileCalls& calls, const fs::path& from, const fs::path& to) {
    return calls.rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

// Where the file system has no exchange: the old bundle waits in `aside` until the new one is in, and comes back
// when it can't be.
Result<SwapDenied> swap_by_renames(const FileCalls& calls, const WorkDir& fresh, const fs::path& location) {
    auto made = WorkDir::make(calls, location.parent_path(), kOldPrefix);
    if (!made) return fail(made.error().message());
    WorkDir& aside = *made;
    const fs::path parked = aside.path() / "current_app";
    if (const std::error_code err = rename(calls, location, parked)) {
        if (is_denied(err)) return SwapDenied::Yes;
        return fail(err.message());
    }
    std::error_code ec;
    fs::remove_all(location, ec);  // whatever appeared at the location since
    if (!ec) ec = rename(calls, fresh.path(), location);
    if (!ec) {
        // The old bundle leaves with `aside`; `fresh` is empty now, as after an exchange it holds the old tree.
        return SwapDenied::No;
    }
    if (rename(calls, parked, location)) aside.keep();
    return fail(ec.message());
}

}  // namespace

Result<SwapDenied> swap_in(const FileCalls& calls, const WorkDir& fresh, const fs::path& location) {
    if (calls.exchange(fresh.path().c_str(), location.c_str()) == 0) return SwapDenied::No;
    const std::error_code err = last_error();
    if (is_denied(err)) return SwapDenied::Yes;
    // Refused by this file system (or kernel): two renames, with a short moment without a bundle.
    if (err == std::errc::invalid_argument || err == std::errc::function_not_supported ||
        err == std::errc::operation_not_supported)
        return swap_by_renames(calls, fresh, location);
    return fail(err.message());
}

}  // namespace quor::updater
