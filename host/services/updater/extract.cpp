#include "services/updater/extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace quor::updater {

namespace {

namespace fs = std::filesystem;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Owners and extended attributes stay the installing user's. Every target handed to the writer is absolute (below
// the extraction directory), so absolute entry paths are refused by inner_path rather than by the writer's flag.
constexpr int kDiskOptions =
    ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
constexpr mode_t kPermissionBits = 0777;  // no set-user-id, set-group-id or sticky bit

std::string error_text(archive* a) {
    if (const char* text = archive_error_string(a)) return text;
    return std::strerror(archive_errno(a));
}

std::string refused(const char* name, const char* why) {
    return std::string("Refusing update archive entry \"") + name + "\": " + why;
}

// The entry's path below the bundle: the archive's own top-level name dropped, nothing that climbs out.
Result<fs::path> inner_path(const char* name) {
    if (!name) return fail("Refusing update archive entry without a readable path");
    if (name[0] == '/') return fail(refused(name, "absolute path"));
    fs::path rest;
    bool top = true;
    for (const fs::path& part : fs::path(name)) {
        if (part == "..") return fail(refused(name, "parent directory in path"));
        if (part.empty() || std::exchange(top, false)) continue;
        rest /= part;
    }
    return rest;
}

Status check_kind(archive_entry* entry, const char* name) {
    if (archive_entry_hardlink(entry)) return fail(refused(name, "hard link"));
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
        case AE_IFLNK:
            return {};
        default:
            return fail(refused(name, "not a file, directory or symbolic link"));
    }
}

std::string too_large(const ExtractLimits& limits) {
    return "Refusing update archive: it unpacks to more than " + std::to_string(limits.bytes >> 20) + " MiB";
}

// Counts what is really written, whatever sizes the headers claim (sparse files included).
Status copy_data(archive* in, archive* out, const ExtractLimits& limits, std::uint64_t& unpacked) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return {};
        if (r < ARCHIVE_WARN) return fail(error_text(in));
        if (offset < 0 || static_cast<std::uint64_t>(offset) > limits.bytes || size > limits.bytes - unpacked)
            return fail(too_large(limits));
        unpacked += size;
        if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) return fail(error_text(out));
    }
}

Status unpack_entry(archive* in, archive* out, archive_entry* entry, const fs::path& dir, const ExtractLimits& limits,
                    std::uint64_t& unpacked) {
    const char* name = archive_entry_pathname(entry);
    auto rest = inner_path(name);
    if (!rest) return fail(rest.error());
    if (auto ok = check_kind(entry, name); !ok) return ok;
    // A file here would take the bundle directory's place.
    if (rest->empty() && archive_entry_filetype(entry) != AE_IFDIR)
        return fail(refused(name, "the bundle itself must be a directory"));
    archive_entry_set_pathname(entry, (rest->empty() ? dir : dir / *rest).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & kPermissionBits);
    if (archive_write_header(out, entry) < ARCHIVE_WARN) return fail(error_text(out));
    if (auto ok = copy_data(in, out, limits, unpacked); !ok) return ok;
    if (archive_write_finish_entry(out) < ARCHIVE_WARN) return fail(error_text(out));
    return {};
}

}  // namespace

Status extract(std::span<const std::uint8_t> bytes, const fs::path& dir, const ExtractLimits& limits) {
    Reader in(archive_read_new(), archive_read_free);
    Writer out(archive_write_disk_new(), archive_write_free);
    if (!in || !out) return fail("Out of memory");
    // gzip is required, not just recognised: a plain tar fails in the decoder like any other stream.
    if (archive_read_append_filter(in.get(), ARCHIVE_FILTER_GZIP) != ARCHIVE_OK ||
        archive_read_support_format_tar(in.get()) != ARCHIVE_OK)
        return fail(error_text(in.get()));
    archive_write_disk_set_options(out.get(), kDiskOptions);
    if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return fail(error_text(in.get()));
    archive_entry* entry = nullptr;
    std::uint64_t entries = 0, unpacked = 0;
    for (int r; (r = archive_read_next_header(in.get(), &entry)) != ARCHIVE_EOF;) {
        if (r < ARCHIVE_WARN) return fail(error_text(in.get()));
        if (++entries > limits.entries)
            return fail("Refusing update archive: it holds more than " + std::to_string(limits.entries) + " entries");
        if (auto ok = unpack_entry(in.get(), out.get(), entry, dir, limits, unpacked); !ok) return ok;
    }
    // Directories get their final modes and times only here.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return fail(error_text(out.get()));
    return {};
}

}  // namespace quor::updater
