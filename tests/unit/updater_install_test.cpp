// Installing update archives, made by tar at test time, over bundles in temporary directories.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

#include "services/updater/install.hpp"
#include "services/updater/privileged.hpp"

using namespace quor;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMoveFailed = "Failed to move the new app into place";
constexpr time_t kExecutableTime = 981173106;  // 2001-02-03 04:05:06 UTC

// The new bundle, under a top-level name other than the installed bundle's.
constexpr const char* kNewBundleScript = R"(
top="$W/new/Quor Prompter 2.0"
mkdir -p "$top/bin" "$top/lib"
echo new > "$top/version"
echo data > "$top/lib/data"
printf '#!/bin/sh\n' > "$top/bin/quorprompter"
chmod 4755 "$top/bin/quorprompter"
touch -d @981173106 "$top/bin/quorprompter"
ln -s bin/quorprompter "$top/current"
tar -czf "$A" -C "$W/new" "Quor Prompter 2.0"
)";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// The administrator's command, run as the test's own user.
Status run_shell(const std::string& command) {
    return updater::run_program({"/bin/sh", "-c", command}) == 0 ? Status{} : fail("the shell failed");
}

// Fails the listed rename calls (counted from 1) with `error`; the others reach the system.
updater::detail::FileCalls failing_renames(std::set<int> failing, int error) {
    auto count = std::make_shared<int>(0);
    return {.rename = [=](const char* from, const char* to) {
        if (!failing.contains(++*count)) return ::rename(from, to);
        errno = error;
        return -1;
    }};
}

// Permission denied for temporary directories in `dir`, as for a bundle in a folder the user may not write.
updater::detail::FileCalls deny_temp_dirs_in(const fs::path& dir) {
    return {.mkdtemp = [dir](char* name) -> char* {
        if (fs::path(name).parent_path() != dir) return ::mkdtemp(name);
        errno = EACCES;
        return nullptr;
    }};
}

class UpdaterInstall : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "quor-install-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        root = fs::canonical(name);
        // The names hold what the administrator's shell must take literally.
        parent = root / "apps 'a\" \\b";
        bundle = parent / "Quor 'Prompter\" \\";
        system_temp = root / "tmp";
        fs::create_directories(bundle);
        fs::create_directories(system_temp);
        fs::create_directories(root / "work/outside");
        std::ofstream(bundle / "version") << "old\n";
        std::ofstream(bundle / ".quorprompter-bundle") << "identifier=com.quor.quorprompter\n";
        if (const char* tmp = std::getenv("TMPDIR")) saved_tmpdir = tmp;
        setenv("TMPDIR", system_temp.c_str(), 1);
        setenv("W", (root / "work").c_str(), 1);
        setenv("A", (root / "archive.tgz").c_str(), 1);
    }

    void TearDown() override {
        if (saved_tmpdir) setenv("TMPDIR", saved_tmpdir->c_str(), 1);
        else unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Bytes of the archive that `script` writes to $A, with $W a scratch directory.
    std::vector<std::uint8_t> archive_from(const std::string& script) const {
        EXPECT_EQ(std::system(("set -e\n" + script).c_str()), 0) << script;
        const std::string bytes = read_text(root / "archive.tgz");
        return {bytes.begin(), bytes.end()};
    }

    Status install(std::span<const std::uint8_t> archive, updater::detail::FileCalls calls = {},
                   updater::PrivilegedRunner runner = run_shell) {
        return updater::detail::install(archive, bundle, [&](const std::string& command) {
            commands.push_back(command);
            return runner(command);
        }, calls);
    }

    void expect_no_temp_dirs() const {
        EXPECT_EQ(entries(parent), std::vector<std::string>{bundle.filename().string()});
        EXPECT_TRUE(fs::is_empty(system_temp));
    }

    void expect_old_bundle() const {
        EXPECT_EQ(read_text(bundle / "version"), "old\n");
        expect_no_temp_dirs();
    }

    void expect_new_bundle() const {
        EXPECT_EQ(read_text(bundle / "version"), "new\n");
        EXPECT_EQ(read_text(bundle / "lib/data"), "data\n");
        EXPECT_FALSE(fs::exists(bundle / ".quorprompter-bundle"));  // nothing of the old bundle stays
        expect_no_temp_dirs();
    }

    fs::path root, parent, bundle, system_temp;
    std::optional<std::string> saved_tmpdir;
    std::vector<std::string> commands;  // given to the administrator's shell
};

TEST_F(UpdaterInstall, ReplacesTheBundleKeepingItsNameTreeModesAndTimes) {
    ASSERT_TRUE(install(archive_from(kNewBundleScript)));
    expect_new_bundle();
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(fs::is_symlink(bundle / "current"));
    EXPECT_EQ(fs::read_symlink(bundle / "current"), "bin/quorprompter");
    struct stat st{};
    ASSERT_EQ(::stat((bundle / "bin/quorprompter").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // executable, without set-user-id
    EXPECT_EQ(st.st_mtime, kExecutableTime);
}

TEST_F(UpdaterInstall, UnsafeEntriesFailBeforeTheBundleIsTouched) {
    struct Case {
        const char* name;
        const char* script;
        const char* reason;
    };
    const Case cases[] = {
        {"parent directory", R"(mkdir -p "$W/s/Top"; echo x > "$W/s/Top/a"
            tar -czPf "$A" -C "$W/s" --transform='s,^Top/a$,Top/../../evil,' Top/a)",
         "parent directory in path"},
        {"absolute path", R"(mkdir -p "$W/s/Top"; echo x > "$W/s/Top/a"
            tar -czPf "$A" -C "$W/s" --transform="s,^Top/a\$,$W/outside/evil," Top/a)",
         "absolute path"},
        {"hard link out of the tree", R"(mkdir -p "$W/s/Top"; echo x > "$W/s/Top/a"; ln "$W/s/Top/a" "$W/s/Top/link"
            tar -czPf "$A" -C "$W/s" --transform="s,^Top/a\$,$W/outside/evil,RSh" Top/a Top/link)",
         "hard link"},
        {"write through a symbolic link", R"(mkdir -p "$W/s/Top" "$W/s2/Top/link"; ln -s "$W/outside" "$W/s/Top/link"
            echo x > "$W/s2/Top/link/evil"
            tar -czf "$A" -C "$W/s" Top/link -C "$W/s2" Top/link/evil)",
         "symlink"},
        {"a file in place of the bundle", R"(echo x > "$W/only"; tar -czf "$A" -C "$W" only)", "must be a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = install(archive_from(c.script));
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(c.reason), std::string::npos) << result.error();
        expect_old_bundle();
        EXPECT_FALSE(fs::exists(root / "evil"));
        EXPECT_TRUE(fs::is_empty(root / "work/outside"));
        fs::remove_all(root / "work/s");
        fs::remove_all(root / "work/s2");
    }
}

TEST_F(UpdaterInstall, InputThatIsNotAGzipTarFailsWithTheDecodersText) {
    struct Case {
        const char* name;
        const char* script;
        const char* text;
    };
    const Case cases[] = {
        {"text", R"(echo 'not an archive' > "$A")", "Unrecognized archive format"},
        {"tar without gzip", R"(mkdir -p "$W/t/Top"; echo x > "$W/t/Top/f"; tar -cf "$A" -C "$W/t" Top)",
         "Unrecognized archive format"},
        {"gzip without tar", R"(head -c 4096 /dev/urandom | gzip > "$A")", "Unrecognized archive format"},
        {"cut short", R"(mkdir -p "$W/t/Top"; seq 200000 > "$W/t/Top/f"; tar -czf "$W/whole.tgz" -C "$W/t" Top
            head -c 200000 "$W/whole.tgz" > "$A")",
         "truncated gzip input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = install(archive_from(c.script));
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(c.text), std::string::npos) << result.error();
        expect_old_bundle();
    }
}

TEST_F(UpdaterInstall, FailedRenamesNeverLoseTheOldBundle) {
    struct Case {
        const char* name;
        std::set<int> failing;  // rename calls: 1 sets the old bundle aside, 2 moves the new one in, 3 restores
        int error;
        bool restored;
    };
    const Case cases[] = {
        {"setting aside across file systems", {1}, EXDEV, true},
        {"moving in", {2}, EXDEV, true},
        {"moving in and restoring", {2, 3}, EIO, false},
    };
    const auto archive = archive_from(kNewBundleScript);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = install(archive, failing_renames(c.failing, c.error));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::strerror(c.error));
        if (c.restored) {
            expect_old_bundle();
            continue;
        }
        // The set-aside directory stays: it holds the only copy of the old bundle.
        EXPECT_FALSE(fs::exists(bundle));
        const auto left = entries(parent);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(read_text(parent / left[0] / "current_app/version"), "old\n");
    }
}

TEST_F(UpdaterInstall, ABundleTheUserMayNotReplaceGoesThroughTheAdministratorsShell) {
    struct Case {
        const char* name;
        bool deny_temp_dirs;  // else the first rename is denied
        bool cancelled;
    };
    const Case cases[] = {
        {"no temporary directories beside the bundle", true, false},
        {"bundle may not be moved", false, false},
        {"no temporary directories, cancelled", true, true},
        {"bundle may not be moved, cancelled", false, true},
    };
    const auto archive = archive_from(kNewBundleScript);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commands.clear();
        const auto calls = c.deny_temp_dirs ? deny_temp_dirs_in(parent) : failing_renames({1}, EPERM);
        const updater::PrivilegedRunner runner = c.cancelled ? [](const std::string&) { return Status(fail("cancelled")); }
                                                            : updater::PrivilegedRunner(run_shell);
        const auto result = install(archive, calls, runner);
        ASSERT_EQ(commands.size(), 1u);
        if (c.cancelled) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), kMoveFailed);
            expect_old_bundle();
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        expect_new_bundle();
        EXPECT_EQ(commands[0].find(system_temp.string()) != std::string::npos, c.deny_temp_dirs) << commands[0];
        std::ofstream(bundle / "version") << "old\n";
    }
}

TEST_F(UpdaterInstall, AFailedStepOfTheAdministratorsCommandLeavesTheOldBundle) {
    struct Case {
        const char* name;
        fs::path fresh, aside;
    };
    const Case cases[] = {
        {"new bundle missing", parent / "missing", parent / "old 'x"},
        {"old bundle cannot be set aside", root / "work", parent / "missing/old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(run_shell(updater::replace_command(bundle, c.fresh, c.aside)));
        expect_old_bundle();
    }
}

TEST_F(UpdaterInstall, InstallsOntoAnotherFileSystemThanTheSystemTemporaryDirectory) {
    const fs::path mount_point = root / "mnt";
    fs::create_directories(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    struct Unmount {
        const fs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount_point};
    parent = mount_point / "apps";
    bundle = parent / "Quor Prompter";
    fs::create_directories(bundle);
    const auto archive = archive_from(kNewBundleScript);

    ASSERT_TRUE(install(archive));
    expect_new_bundle();
    // The administrator's `mv` copies from the system temporary directory.
    std::ofstream(bundle / "version") << "old\n";
    ASSERT_TRUE(install(archive, deny_temp_dirs_in(parent)));
    EXPECT_EQ(commands.size(), 1u);
    expect_new_bundle();
}

}  // namespace
