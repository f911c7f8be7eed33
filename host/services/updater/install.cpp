#include "services/updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace quor::updater {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMoveFailed = "Failed to move the new app into place";

// What runs as root must be something this user can't change: else another program of theirs could swap it while
// the password prompt is up. Root's own files, or another account's, are out of their reach.
Status check_admin_installer(const fs::path& installer, uid_t user) {
    for (const fs::path& path : {installer, installer.parent_path()}) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return fail("The update needs administrator rights, but " + path.string() +
                        " is missing: " + std::strerror(errno));
        if ((st.st_uid == user && user != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
            (path == installer ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)))
            return fail("The update needs administrator rights, but " + path.string() +
                        " can be changed by users other than the administrator");
    }
    return {};
}

// The archive handed to the administrator's installer, which reads it once into its own memory and checks the
// signature there: what the user's copy holds afterwards no longer matters.
class ArchiveFile {
public:
    static Result<ArchiveFile> write(std::span<const std::uint8_t> archive) {
        std::error_code ec;
        const fs::path dir = fs::temp_directory_path(ec);
        if (ec) return fail(ec.message());
        std::string name = (dir / "quorprompter-update-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0) return fail(std::strerror(errno));
        ArchiveFile file(std::move(name));
        for (std::size_t done = 0; done < archive.size();) {
            const ssize_t n = ::write(fd, archive.data() + done, archive.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const std::string error = std::strerror(n < 0 ? errno : EIO);
                ::close(fd);
                return fail(error);
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) return fail(std::strerror(errno));
        return file;
    }
    ArchiveFile(ArchiveFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ArchiveFile& operator=(ArchiveFile&&) = delete;
    ~ArchiveFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    explicit ArchiveFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

Status install_as_administrator(std::span<const std::uint8_t> archive, std::string_view signature,
                                const fs::path& location, const PrivilegedRunner& privileged, uid_t user) {
    const fs::path installer = location / kAdminInstaller;
    if (auto ok = check_admin_installer(installer, user); !ok) return ok;
    auto file = ArchiveFile::write(archive);
    if (!file) return fail(file.error());
    if (!privileged({installer.string(), file->path(), std::string(signature)})) return fail(kMoveFailed);
    return {};
}

}  // namespace

Result<SwapDenied> unpack_and_swap(std::span<const std::uint8_t> archive, const fs::path& location,
                                   const FileCalls& calls, const std::function<Status(const fs::path&)>& prepare) {
    std::error_code ec;
    // The unpacker refuses to write through links, so the path it writes below must hold none.
    const fs::path parent = fs::canonical(location.parent_path(), ec);
    if (ec) return fail(ec.message());
    const fs::path target = parent / location.filename();
    sweep_stale(target);
    auto unpacked = WorkDir::make(calls, parent, kNewPrefix);
    if (!unpacked && is_denied(unpacked.error())) return SwapDenied::Yes;
    if (!unpacked) return fail(unpacked.error().message());
    if (auto ok = extract(archive, unpacked->path()); !ok) return fail(ok.error());
    if (prepare)
        if (auto ok = prepare(unpacked->path()); !ok) return fail(ok.error());
    return swap_in(calls, *unpacked, target);
}

namespace detail {

Status install(std::span<const std::uint8_t> archive, std::string_view signature, const fs::path& location,
               const PrivilegedRunner& privileged, const FileCalls& calls) {
    auto swapped = unpack_and_swap(archive, location, calls);
    if (!swapped) return fail(swapped.error());
    if (*swapped == SwapDenied::Yes)
        if (auto ok = install_as_administrator(archive, signature, location, privileged, calls.user()); !ok) return ok;
    // The bundle's own time then tells when it was replaced; whether that works changes nothing about the update.
    (void)::utimensat(AT_FDCWD, location.c_str(), nullptr, 0);
    return {};
}

}  // namespace detail

Status install(std::span<const std::uint8_t> archive, std::string_view signature, const fs::path& location,
               const PrivilegedRunner& privileged) {
    return detail::install(archive, signature, location, privileged, {});
}

}  // namespace quor::updater
