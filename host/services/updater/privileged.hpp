#pragma once
// Programs the installer starts: `touch` and the administrator's shell for a bundle the user may not replace.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quor::updater {

// Runs `argv` (its first word looked up in PATH) without a shell and waits for it. Its exit status, or -1 when it
// could not start or did not exit normally.
int run_program(const std::vector<std::string>& argv);

// One shell word that the shell reads back as exactly `text`.
std::string shell_quote(std::string_view text);

// The shell command that puts `new_bundle` at `location`, parking the old bundle at `aside` (which must not exist)
// until the new one is in. Any failed step leaves the old bundle at `location` and exits non-zero.
std::string replace_command(const std::filesystem::path& location, const std::filesystem::path& new_bundle,
                            const std::filesystem::path& aside);

}  // namespace quor::updater
