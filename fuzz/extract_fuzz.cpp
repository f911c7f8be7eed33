// Update-archive extraction. Input that is not gzip already is taken as a tar and gzip'd here, so mutations reach
// the tar headers instead of dying in the decompressor. Nothing may appear beside the extraction directory, and the
// directory itself stays one.
#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "fuzz_input.hpp"
#include "services/updater/extract.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> gzip(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out(size + size / 8 + 256);
    std::size_t used = 0;
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_raw(a.get());
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open_memory(a.get(), out.data(), out.size(), &used) != ARCHIVE_OK) std::abort();
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_write_header(a.get(), entry.get());
    if (archive_write_data(a.get(), data, size) < 0 || archive_write_close(a.get()) != ARCHIVE_OK)
        quor::fuzz::broken("gzip of the input", archive_error_string(a.get()));
    out.resize(used);
    return out;
}

fs::path fresh_parent() {
    std::string name = (fs::temp_directory_path() / "quor-extract-fuzz-XXXXXX").string();
    if (!mkdtemp(name.data())) std::abort();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool gzipped = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const auto archive_bytes = gzipped ? std::vector<std::uint8_t>(data, data + size) : gzip(data, size);

    const fs::path parent = fresh_parent();
    const fs::path dir = parent / "bundle";
    fs::create_directory(dir);
    (void)quor::updater::extract(archive_bytes, dir);
    for (const auto& entry : fs::directory_iterator(parent))
        if (entry.path() != dir)
            quor::fuzz::broken("nothing written outside the extraction directory", entry.path().string());
    // The installer moves this directory into place as the bundle: it must not have become a file or a link.
    if (!fs::is_directory(fs::symlink_status(dir)))
        quor::fuzz::broken("the extraction directory stays a directory", dir.string());
    // Extracted directories may have lost their write or search bits; give them back so the tree can go.
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied))
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(parent);
    return 0;
}
