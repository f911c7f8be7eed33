#include "services/updater/privileged.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "services/updater/install.hpp"

extern char** environ;

namespace quor::updater {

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

std::string shell_quote(std::string_view text) {
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
    return word + "'";
}

std::string replace_command(const std::filesystem::path& location, const std::filesystem::path& new_bundle,
                            const std::filesystem::path& aside) {
    const std::string target = shell_quote(location.string());
    const std::string fresh = shell_quote(new_bundle.string());
    const std::string old = shell_quote(aside.string());
    // -T: never move into a directory that happens to exist. A move-in across file systems copies and may leave a
    // partial copy behind, which goes before the old bundle returns.
    return "mv -fT -- " + target + " " + old + " || exit 1; " +                                    //
           "if mv -fT -- " + fresh + " " + target + "; then rm -rf -- " + old + "; exit 0; fi; " +  //
           "rm -rf -- " + target + "; mv -fT -- " + old + " " + target + "; exit 1";
}

Status run_with_pkexec(const std::string& shell_command) {
    const int status = run_program({"pkexec", "/bin/sh", "-c", shell_command});
    if (status == 0) return {};
    if (status < 0) return fail("pkexec could not be run");
    return fail("pkexec exited with status " + std::to_string(status));
}

}  // namespace quor::updater
