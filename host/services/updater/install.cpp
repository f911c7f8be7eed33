#include "services/updater/install.hpp"

#include <cerrno>
#include <expected>
#include <string_view>
#include <system_error>

#include "services/updater/extract.hpp"
#include "services/updater/privileged.hpp"
#include "support/random.hpp"

namespace quor::updater {

namespace {

namespace fs = std::filesystem;

// Hidden names beside the bundle; the random part comes from mkdtemp (or random::hex for the administrator's shell).
constexpr std::string_view kNewPrefix = ".quorprompter-new-";
constexpr std::string_view kOldPrefix = ".quorprompter-old-";
constexpr const char* kMoveFailed = "Failed to move the new app into place";

// A directory of ours, removed with its content when the installation step that made it ends.
class TempDir {
public:
    explicit TempDir(fs::path path) : path_(std::move(path)) {}
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    // For when it holds the only copy of the old bundle.
    void keep() { path_.clear(); }

private:
    fs::path path_;
};

std::error_code last_error() {
    return {errno, std::system_category()};
}

bool denied(std::error_code ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

std::expected<fs::path, std::error_code> make_temp_dir(const detail::FileCalls& calls, const fs::path& parent,
                                                       std::string_view prefix) {
    std::string name = (parent / prefix).string() + "XXXXXX";
    if (!calls.mkdtemp(name.data())) return std::unexpected(last_error());
    return fs::path(name);
}

std::error_code rename(const detail::FileCalls& calls, const fs::path& from, const fs::path& to) {
    return calls.rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

// The swap done by an administrator: the old bundle goes to a fresh name beside it until the new one is in.
Status replace_privileged(const fs::path& new_bundle, const fs::path& location, const PrivilegedRunner& privileged) {
    const fs::path aside = location.parent_path() / (std::string(kOldPrefix) + random::hex(8));
    if (!privileged(replace_command(location, new_bundle, aside))) return fail(kMoveFailed);
    return {};
}

// The user may not write beside the bundle: unpack where they can; the administrator's `mv` copies across file
// systems.
Status install_from_system_temp(std::span<const std::uint8_t> archive, const fs::path& location,
                                const PrivilegedRunner& privileged, const detail::FileCalls& calls) {
    std::error_code ec;
    fs::path system_temp = fs::temp_directory_path(ec);
    if (!ec) system_temp = fs::canonical(system_temp, ec);
    if (ec) return fail(ec.message());
    auto made = make_temp_dir(calls, system_temp, kNewPrefix);
    if (!made) return fail(made.error().message());
    const TempDir unpacked(*made);
    if (auto ok = extract(archive, unpacked.path()); !ok) return ok;
    return replace_privileged(unpacked.path(), location, privileged);
}

// The old bundle is parked in `aside`: bring the new one in, or the old one back.
Status move_in(const detail::FileCalls& calls, const fs::path& new_bundle, const fs::path& location, TempDir& aside,
               const fs::path& parked) {
    std::error_code ec;
    fs::remove_all(location, ec);  // whatever appeared at the location since
    if (!ec) ec = rename(calls, new_bundle, location);
    if (!ec) return {};
    if (rename(calls, parked, location)) aside.keep();
    return fail(ec.message());
}

Status replace(std::span<const std::uint8_t> archive, const fs::path& location, const PrivilegedRunner& privileged,
               const detail::FileCalls& calls) {
    std::error_code ec;
    // The unpacker refuses to write through links, so the path it writes below must hold none.
    const fs::path parent = fs::canonical(location.parent_path(), ec);
    if (ec) return fail(ec.message());
    auto made_aside = make_temp_dir(calls, parent, kOldPrefix);
    TempDir aside(made_aside.value_or(fs::path()));
    auto made_new = made_aside ? make_temp_dir(calls, parent, kNewPrefix) : made_aside;
    const TempDir unpacked(made_new.value_or(fs::path()));
    if (!made_new && denied(made_new.error())) return install_from_system_temp(archive, location, privileged, calls);
    if (!made_new) return fail(made_new.error().message());

    if (auto ok = extract(archive, unpacked.path()); !ok) return ok;
    const fs::path parked = aside.path() / "current_app";
    if (const std::error_code err = rename(calls, location, parked)) {
        if (denied(err)) return replace_privileged(unpacked.path(), location, privileged);
        return fail(err.message());
    }
    return move_in(calls, unpacked.path(), location, aside, parked);
}

}  // namespace

namespace detail {

Status install(std::span<const std::uint8_t> archive, const fs::path& location, const PrivilegedRunner& privileged,
               const FileCalls& calls) {
    auto ok = replace(archive, location, privileged, calls);
    // The bundle's own time then tells when it was replaced; whether that works changes nothing about the update.
    if (ok) run_program({"touch", location.string()});
    return ok;
}

}  // namespace detail

Status install(std::span<const std::uint8_t> archive, const fs::path& location, const PrivilegedRunner& privileged) {
    return detail::install(archive, location, privileged, {});
}

}  // namespace quor::updater
