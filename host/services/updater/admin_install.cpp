/*
 * Reads the update archive from disk into memory, checks its minisign signature against the given
 * key, and only then unpacks it and swaps it in over the existing bundle directory. The order
 * matters: nothing is unpacked before the check passes. The `verified` hook runs between the check
 * and the unpacking. The unpacked tree takes the old bundle's owner and group, and its root takes
 * the old mode, before the swap happens.
 */
#include "services/updater/admin_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "services/updater/install.hpp"
#include "support/minisign.hpp"

namespace quor::updater {

namespace {

namespace fs = std::filesystem;

// No update archive comes near this; a bound keeps a wrong path (a device, a huge file) from filling memory.
constexpr std::size_t kMaxArchiveBytes = std::size_t{1} << 30;

// The whole file, read through one descriptor of a regular file (never a link, a pipe or a device).
Result<std::vector<std::uint8_t>> read_archive(const fs::path& path) {
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO from blocking
    // the open while it waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("Cannot read the update archive " + path.string() + ": " + std::strerror(errno));
    // Closes the descriptor on every return below, success or failure.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("The update archive " + path.string() + " is not a regular file");
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("Cannot read the update archive " + path.string() + ": " + std::strerror(errno));
        if (n == 0) return bytes;
        // The sum is checked before inserting, so exactly 1 GiB passes and one byte more fails.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxArchiveBytes)
            return fail("The update archive " + path.string() + " is larger than 1 GiB");
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

// Every entry of the unpacked tree (links themselves, never their targets) as the old bundle's owner.
Status take_ownership(const fs::path& root, const struct stat& old) {
    std::error_code ec;
    // The iterator's error ends the loop and is reported after it, instead of being thrown.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (::lchown(it->path().c_str(), old.st_uid, old.st_gid) != 0)
            return fail("Cannot set the owner of " + it->path().string() + ": " + std::strerror(errno));
    if (ec) return fail(ec.message());
    // The iterator never visits the root itself, so the root gets the owner and mode here; 07777
    // also carries the set-id and sticky bits.
    if (::lchown(root.c_str(), old.st_uid, old.st_gid) != 0 || ::chmod(root.c_str(), old.st_mode & 07777) != 0)
        return fail("Cannot set the owner of " + root.string() + ": " + std::strerror(errno));
    return {};
}

}  // namespace

Status install_as_administrator(const fs::path& archive_file, std::string_view signature, std::string_view public_key,
                                const fs::path& bundle, const FileCalls& calls, const std::function<void()>& verified) {
    auto archive = read_archive(archive_file);
    if (!archive) return fail(archive.error());
    // The signature is checked over the bytes already in memory, so later changes to the file have
    // no effect.
    if (auto ok = minisign::verify(std::span<const std::uint8_t>(*archive), signature, public_key); !ok) return ok;
    if (verified) verified();

    struct stat old {};
    // lstat, so a link at the bundle path does not count as a directory.
    if (::lstat(bundle.c_str(), &old) != 0 || !S_ISDIR(old.st_mode))
        return fail("No bundle to replace at " + bundle.string());
    auto swapped = unpack_and_swap(*archive, bundle, calls,
                                   [&](const fs::path& unpacked) { return take_ownership(unpacked, old); });
    if (!swapped) return fail(swapped.error());
    // Here there is no further fallback, so a denied swap is an error.
    if (*swapped == SwapDenied::Yes) return fail("Permission denied while replacing " + bundle.string());
    (void)::utimensat(AT_FDCWD, bundle.c_str(), nullptr, 0);
    return {};
}

}  // namespace quor::updater
