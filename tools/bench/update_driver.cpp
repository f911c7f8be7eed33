// The app's update path without its window: download and verify (services/updater/download) then install
// (services/updater/install), timed, with the peak memory of this process and its download helper added together
// (they run at the same time). Also times a command for its peers.
//   quor-bench-update install URL SIGNATURE_BASE64 PUBKEY_BASE64 CA_FILE BUNDLE_DIR
//   quor-bench-update measure -- program [args...]
// Prints one JSON line: {"ms": wall time, "peakKb": peak resident set}.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "services/updater/download.hpp"
#include "services/updater/install.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int install(char** argv) {
    quor::updater::PendingUpdate update;
    update.download_url = argv[0];
    update.signature = argv[1];
    update.pubkey = argv[2];
    const quor::http::Client client({.user_agent = "quor-bench", .ca_file = argv[3], .fetcher = QUOR_FETCHER});
    const auto start = Clock::now();
    auto archive = quor::updater::download(client, update, {}, [](nlohmann::ordered_json) {});
    if (!archive) {
        std::fprintf(stderr, "download: %s\n", archive.error().c_str());
        return 1;
    }
    // Taken before the installation, whose own child processes start as copies of this grown process.
    rusage helper{};
    getrusage(RUSAGE_CHILDREN, &helper);
    const auto no_admin = [](const std::vector<std::string>&) -> quor::Status {
        return quor::fail("no administrator here");
    };
    if (auto ok = quor::updater::install(*archive, update.signature, argv[4], no_admin); !ok) {
        std::fprintf(stderr, "install: %s\n", ok.error().c_str());
        return 1;
    }
    const double ms = ms_since(start);
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("{\"ms\":%.1f,\"peakKb\":%ld}\n", ms, self.ru_maxrss + helper.ru_maxrss);
    return 0;
}

int measure(char** argv) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double ms = ms_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        return 1;
    }
    std::printf("{\"ms\":%.1f,\"peakKb\":%ld}\n", ms, usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && !std::strcmp(argv[1], "install")) return install(argv + 2);
    if (argc >= 4 && !std::strcmp(argv[1], "measure") && !std::strcmp(argv[2], "--")) return measure(argv + 3);
    std::fprintf(stderr,
                 "usage: %s install URL SIGNATURE_BASE64 PUBKEY_BASE64 CA_FILE BUNDLE_DIR\n"
                 "       %s measure -- program [args...]\n",
                 argv[0], argv[0]);
    return 2;
}
