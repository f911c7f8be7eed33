#include "services/updater/privileged.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace quor::updater {

namespace {

// Runs `argv` (its first word looked up in PATH) without a shell and waits for it. Its exit status, or -1 when it
// could not start or did not exit normally.
int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Status run_with_pkexec(const std::vector<std::string>& argv) {
    std::vector<std::string> command{"pkexec"};
    command.insert(command.end(), argv.begin(), argv.end());
    const int status = run_program(command);
    if (status == 0) return {};
    if (status < 0) return fail("pkexec could not be run");
    return fail("pkexec exited with status " + std::to_string(status));
}

}  // namespace quor::updater
