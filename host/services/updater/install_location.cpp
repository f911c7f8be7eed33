/*
 * Finds the directory an update may replace. install_location accepts the executable's directory
 * only when the marker file's first line names this identifier, and running_executable reads the
 * process's own link from /proc.
 */
#include "services/updater/install_location.hpp"

#include <fstream>
#include <string>
#include <system_error>

namespace quor::updater {

namespace fs = std::filesystem;

Result<fs::path> install_location(const fs::path& executable, std::string_view identifier) {
    const fs::path dir = executable.parent_path();
    std::ifstream marker(dir / kBundleMarker);
    std::string first;
    // An empty parent (a bare file name), a missing or empty marker, or any other first line all
    // give the same failure.
    if (dir.empty() || !marker || !std::getline(marker, first) || first != "identifier=" + std::string(identifier))
        return fail("Failed to determine updater package extract path.");
    return dir;
}

Result<fs::path> running_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("Failed to read the path of the running executable: " + ec.message());
    // The system's answer is already free of links; a path that still holds one was swapped under us.
    if (fs::path canonical = fs::canonical(exe, ec); ec || canonical != exe)
        return fail("The path of the running executable holds a symbolic link: " + exe.string());
    return exe;
}

}  // namespace quor::updater
