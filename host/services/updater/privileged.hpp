#pragma once
// Starting programs from the installer: pkexec for the administrator's installer.
#include <string>
#include <vector>

namespace quor::updater {

// Runs `argv` (its first word looked up in PATH) without a shell and waits for it. Its exit status, or -1 when it
// could not start or did not exit normally.
int run_program(const std::vector<std::string>& argv);

}  // namespace quor::updater
