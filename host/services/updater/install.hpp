#pragma once
// Replacing this application's bundle on disk with the one in a verified update archive. The running process goes
// on with the version it started with; the next start runs the new one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "support/result.hpp"

namespace quor::updater {

// Runs one shell command with administrator rights; an error when it could not start, was cancelled or failed.
using PrivilegedRunner = std::function<Status(const std::string& shell_command)>;

// pkexec /bin/sh -c <command>, run from the calling (installing) thread; never from the main thread.
Status run_with_pkexec(const std::string& shell_command);

// Installs a verified gzip'd tar archive over the bundle directory `location`. Blocks; call from a pool task.
Status install(std::span<const std::uint8_t> archive, const std::filesystem::path& location,
               const PrivilegedRunner& privileged = run_with_pkexec);

namespace detail {

// The two system calls whose failures choose the installer's path. Tests replace them to cause what a run as root
// cannot (permission denied, another file system); same contract as the calls: failure sets errno.
struct FileCalls {
    std::function<char*(char*)> mkdtemp = ::mkdtemp;
    std::function<int(const char*, const char*)> rename = ::rename;
};

Status install(std::span<const std::uint8_t> archive, const std::filesystem::path& location,
               const PrivilegedRunner& privileged, const FileCalls& calls);

}  // namespace detail

}  // namespace quor::updater
