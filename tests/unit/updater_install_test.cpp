// Installing update archives, made by tar at test time, over bundles in temporary directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

#include "minisign_fixture.hpp"
#include "services/updater/admin_install.hpp"
#include "services/updater/install.hpp"

using namespace quor;
namespace fs = std::filesystem;

namespace {

// install returns this text whenever the privileged runner fails, whatever message the runner
// itself gave ("cancelled" in the tests).
constexpr const char* kMoveFailed = "Failed to move the new app into place";
// This is the same number kNewBundleScript passes to touch. The installed executable must keep it
// as its modification time.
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

// Reads the whole file as bytes, with no newline translation.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Names are sorted so that comparisons against expected lists do not depend on directory iteration
// order.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fails the listed calls of `which` (counted from 1) with `error`; the others reach the system.
using Call = std::function<int(const char*, const char*)>;
// The counter lives behind a shared_ptr, so every copy of the returned function advances one
// count. For example, with calls {2, 3}, the first call reaches real, the second and third return
// -1 with errno set to error, and the fourth reaches real again.
Call failing(Call real, std::set<int> calls, int error) {
    auto count = std::make_shared<int>(0);
    return [=](const char* from, const char* to) {
        if (!calls.contains(++*count)) return real(from, to);
        errno = error;
        return -1;
    };
}

// The first exchange always fails, with EINVAL by default, which drives the install onto plain
// renames that `calls` then fails.
updater::FileCalls failing_renames(std::set<int> calls, int error, int exchange_error = EINVAL) {
    return {.rename = failing(::rename, std::move(calls), error),
            .exchange = failing(updater::FileCalls::exchange_paths, {1}, exchange_error)};
}

// Only exchange is set here, and only its first call fails, with the given errno.
updater::FileCalls failing_exchange(int error) {
    return {.exchange = failing(updater::FileCalls::exchange_paths, {1}, error)};
}

// Permission denied for temporary directories in `dir`, as for a bundle in a folder the user may not write.
updater::FileCalls deny_temp_dirs_in(const fs::path& dir) {
    // Only names whose parent is exactly dir are refused. Temporary directories elsewhere, such as
    // under TMPDIR, are still created.
    return {.mkdtemp = [dir](char* name) -> char* {
        if (fs::path(name).parent_path() != dir) return ::mkdtemp(name);
        errno = EACCES;
        return nullptr;
    }};
}

// The privileged tests run the administrator's installer in this process and chown files, which
// needs an effective uid of 0.
bool is_root() {
    return ::geteuid() == 0;
}

class UpdaterInstall : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "quor-install-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        // The path is made canonical so that later comparisons match the paths the installer sees,
        // even when the system temporary directory is reached through a symlink.
        root = fs::canonical(name);
        // The names hold what a shell would not take literally.
        parent = root / "apps 'a\" \\b";
        bundle = parent / "Quor 'Prompter\" \\";
        // TMPDIR is pointed here so that expect_no_temp_dirs can check that the installer left the
        // system temporary directory empty.
        system_temp = root / "tmp";
        keys = root / "keys";
        fs::create_directories(system_temp);
        fs::create_directories(keys);
        fs::create_directories(root / "work/outside");
        reset_old_bundle();
        // The old value is kept so TearDown can restore it, or unset it if there was none.
        if (const char* tmp = std::getenv("TMPDIR")) saved_tmpdir = tmp;
        setenv("TMPDIR", system_temp.c_str(), 1);
        // W, A and K are read by the shell scripts and minisign commands run through std::system.
        setenv("W", (root / "work").c_str(), 1);
        setenv("A", (root / "archive.tgz").c_str(), 1);
        setenv("K", keys.c_str(), 1);
    }

    void TearDown() override {
        if (saved_tmpdir)
            setenv("TMPDIR", saved_tmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root, ignored);
    }

    // The installed bundle, with the administrator's installer the privileged path runs.
    void reset_old_bundle() const {
        // The bundle is removed and rebuilt so each table row starts from the same old bundle,
        // even after a swap or a failed restore.
        fs::remove_all(bundle);
        fs::create_directories(bundle);
        std::ofstream(bundle / "version") << "old\n";
        // This marker exists only in the old bundle, so its absence after installation shows that
        // the whole tree was replaced and not merged.
        std::ofstream(bundle / ".quorprompter-bundle") << "identifier=com.quor.quorprompter\n";
        std::ofstream(bundle / "quorprompter-install") << "#!/bin/sh\n";
        // The mode is 0755, with no group or other write bit. AnInstallerTheUserCanChangeIsNotRun
        // adds those bits or changes the owner to see the installer refused.
        fs::permissions(bundle / "quorprompter-install", fs::perms::owner_all | fs::perms::group_read |
                                                             fs::perms::group_exec | fs::perms::others_read |
                                                             fs::perms::others_exec);
    }

    // Bytes of the archive that `script` writes to $A, with $W a scratch directory.
    std::vector<std::uint8_t> archive_from(const std::string& script) const {
        // set -e makes the first failing command fail the whole script, which the EXPECT then
        // reports with the script text.
        EXPECT_EQ(std::system(("set -e\n" + script).c_str()), 0) << script;
        const std::string bytes = read_text(root / "archive.tgz");
        return {bytes.begin(), bytes.end()};
    }

    // The Base64 signature of the archive last written to $A, and the key's, as a release carries them.
    std::string sign() const {
        // The key pair is made once per test without a password (-W) and then reused for every
        // signature that test makes.
        if (!fs::exists(keys / "key")) {
            EXPECT_EQ(std::system("minisign -G -W -p \"$K/pub\" -s \"$K/key\" >/dev/null"), 0);
        }
        EXPECT_EQ(std::system("minisign -S -s \"$K/key\" -m \"$A\" -x \"$K/sig\" >/dev/null"), 0);
        return test::base64(read_text(keys / "sig"));
    }
    std::string public_key() const { return test::base64(read_text(keys / "pub")); }

    // What pkexec would start, run in this (root) process against the test's key.
    Status as_administrator(const std::vector<std::string>& argv, const std::function<void()>& verified = {}) const {
        // The runner must receive exactly three arguments: the bundle's installer, the archive
        // path and the signature.
        EXPECT_EQ(argv.size(), 3u);
        EXPECT_EQ(argv[0], (bundle / "quorprompter-install").string());
        return updater::install_as_administrator(argv[1], argv[2], public_key(), bundle, {}, verified);
    }

    // Signs the archive with the test key, then calls the installer's detail entry point. The
    // runner is wrapped so every privileged command is recorded in commands before it runs.
    // Without a runner given, commands run in this process through as_administrator.
    Status install(std::span<const std::uint8_t> archive, updater::FileCalls calls = {},
                   std::optional<updater::PrivilegedRunner> runner = std::nullopt) {
        const std::string signature = sign_bytes(archive);
        const updater::PrivilegedRunner run =
            runner ? *runner : [this](const std::vector<std::string>& argv) { return as_administrator(argv); };
        return updater::detail::install(
            archive, signature, bundle,
            [&](const std::vector<std::string>& argv) {
                commands.push_back(argv);
                return run(argv);
            },
            calls);
    }

    // The bytes are written to $A so that minisign signs exactly what install will receive.
    std::string sign_bytes(std::span<const std::uint8_t> archive) const {
        std::ofstream(root / "archive.tgz", std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
        return sign();
    }

    void expect_no_temp_dirs() const {
        // Temporary directories made beside the bundle must all be gone, leaving the bundle as its
        // parent's only entry.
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

    // parent and bundle are reassigned by the tmpfs test, and reset_old_bundle then uses the new
    // paths.
    fs::path root, parent, bundle, system_temp, keys;
    std::optional<std::string> saved_tmpdir;
    std::vector<std::vector<std::string>> commands;  // given to the administrator's runner
};

}  // namespace

TEST_F(UpdaterInstall, ReplacesTheBundleKeepingItsNameTreeModesAndTimes) {
    // The archive's top-level directory has a different name from the bundle. Its contents land at
    // the bundle's own path, and the bundle keeps its name.
    ASSERT_TRUE(install(archive_from(kNewBundleScript)));
    expect_new_bundle();
    // The user could write the bundle's parent, so the privileged runner was never asked.
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(fs::is_symlink(bundle / "current"));
    // The link is recreated as a link with its relative target, not replaced by a copy of the file
    // it points to.
    EXPECT_EQ(fs::read_symlink(bundle / "current"), "bin/quorprompter");
    struct stat st {};
    ASSERT_EQ(::stat((bundle / "bin/quorprompter").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // executable, without set-user-id
    // The modification time comes from the archive, not from the moment of extraction.
    EXPECT_EQ(st.st_mtime, kExecutableTime);
}

TEST_F(UpdaterInstall, UnsafeEntriesFailBeforeTheBundleIsTouched) {
    struct Case {
        const char* name;
        const char* script;
        const char* reason;
    };
    // GNU tar's -P keeps leading slashes and ".." in member names, and --transform renames
    // members, so the archives hold names that a plain tar run would not produce. RSh applies the
    // rename only to hard link targets.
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
    // Each row must be refused with the old bundle untouched and nothing written outside the
    // extraction tree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = install(archive_from(c.script));
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(c.reason), std::string::npos) << result.error();
        expect_old_bundle();
        EXPECT_FALSE(fs::exists(root / "evil"));
        EXPECT_TRUE(fs::is_empty(root / "work/outside"));
        // The scratch trees are removed so the next row's mkdir starts fresh.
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
    // Each failure must surface the decoder's own message text, and the old bundle must stay in
    // place.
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

TEST_F(UpdaterInstall, SwapsInOneStepOrByRenamesWithoutLosingTheOldBundle) {
    struct Case {
        const char* name;
        updater::FileCalls calls;
        std::string error;  // empty: installed
        bool restored;      // on failure: the old bundle is back at its path
    };
    // The first row uses the real calls. The second fails the exchange with EINVAL, and the
    // install then falls back to renames and still succeeds. Any other exchange error ends the
    // install with its strerror text.
    const Case cases[] = {
        {"exchange", {}, "", true},
        {"no exchange on this file system", failing_exchange(EINVAL), "", true},
        {"exchange fails otherwise", failing_exchange(EIO), std::strerror(EIO), true},
        // rename calls: 1 sets the old bundle aside, 2 moves the new one in, 3 restores
        {"setting aside across file systems", failing_renames({1}, EXDEV), std::strerror(EXDEV), true},
        {"moving in", failing_renames({2}, EXDEV), std::strerror(EXDEV), true},
        {"moving in and restoring", failing_renames({2, 3}, EIO), std::strerror(EIO), false},
    };
    const auto archive = archive_from(kNewBundleScript);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh old bundle, because an earlier row may have replaced it.
        reset_old_bundle();
        const auto result = install(archive, c.calls);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            expect_new_bundle();
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        if (c.restored) {
            expect_old_bundle();
            continue;
        }
        // The set-aside directory stays: it holds the only copy of the old bundle, which the next installation
        // brings back.
        EXPECT_FALSE(fs::exists(bundle));
        const auto left = entries(parent);
        ASSERT_EQ(left.size(), 1u);
        // The old bundle sits under current_app in the only directory left beside the bundle path.
        EXPECT_EQ(read_text(parent / left[0] / "current_app/version"), "old\n");
        // Called directly, sweep_stale moves the set-aside copy back to the empty bundle path and
        // removes its directory.
        updater::sweep_stale(bundle);
        expect_old_bundle();
    }
    // Rename and exchange errors other than the privileged cases never reach the administrator's
    // runner.
    EXPECT_TRUE(commands.empty());
}

TEST_F(UpdaterInstall, LeftoversOfInterruptedInstallationsGoButNotThoseOfARunningOne) {
    for (const char* dir :
         {".quorprompter-new-killed", ".quorprompter-old-killed", ".quorprompter-new-running", ".other", "elsewhere"}) {
        fs::create_directories(parent / dir / "tree");
        std::ofstream(parent / dir / "tree/file") << "x";
    }
    fs::create_directory_symlink(parent / "elsewhere", parent / ".quorprompter-new-link");
    // An installation still running holds its directory's lock.
    const int held = ::open((parent / ".quorprompter-new-running").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // An exclusive flock on the directory's descriptor marks it as in use. The sweep must leave
    // alone any directory whose lock it cannot take.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(install(archive_from(kNewBundleScript)));
    ::close(held);
    EXPECT_EQ(read_text(bundle / "version"), "new\n");
    // Both "killed" directories are gone. The locked one, the unrelated names and the symlink with
    // the prefix all remain.
    EXPECT_EQ(entries(parent),
              (std::vector<std::string>{".other", ".quorprompter-new-link", ".quorprompter-new-running",
                                        bundle.filename().string(), "elsewhere"}));
    // The symlink is not followed, so the directory it points to keeps its contents.
    EXPECT_TRUE(fs::exists(parent / "elsewhere/tree/file"));
}

TEST_F(UpdaterInstall, ArchivesBeyondTheLimitsAreRefused) {
    const auto dir = root / "unpacked";
    struct Case {
        const char* name;
        const char* script;
        updater::ExtractLimits limits;
        std::string error;
    };
    // 1 << 20 is 1,048,576 bytes, so 1,048,577 is one byte over. The three-entry archive (Top, a,
    // b) is one entry over a limit of 2.
    const Case cases[] = {
        {"too many entries",
         R"(mkdir -p "$W/t/Top"; touch "$W/t/Top/a" "$W/t/Top/b"; tar -czf "$A" -C "$W/t" Top)",
         {.entries = 2},
         "Refusing update archive: it holds more than 2 entries"},
        {"too many bytes",
         R"(mkdir -p "$W/t/Top"; head -c 1048577 /dev/zero > "$W/t/Top/a"; tar -czf "$A" -C "$W/t" Top)",
         {.bytes = 1 << 20},
         "Refusing update archive: it unpacks to more than 1 MiB"},
        {"a sparse file past the bytes",
         R"(mkdir -p "$W/t/Top"; truncate -s 2M "$W/t/Top/a"; echo x >> "$W/t/Top/a"
            tar -cSzf "$A" -C "$W/t" Top)",
         {.bytes = 1 << 20},
         "Refusing update archive: it unpacks to more than 1 MiB"},
        {"just within",
         R"(mkdir -p "$W/t/Top"; head -c 1048576 /dev/zero > "$W/t/Top/a"; tar -czf "$A" -C "$W/t" Top)",
         {.bytes = 1 << 20, .entries = 2},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "work/t");
        fs::remove_all(dir);
        fs::create_directories(dir);
        // extract is called on its own here, into an empty directory, with only the limits under
        // test.
        const auto result = updater::extract(archive_from(c.script), dir, c.limits);
        EXPECT_EQ(result ? std::string() : result.error(), c.error);
    }
}

TEST_F(UpdaterInstall, ABundleTheUserMayNotReplaceGoesThroughTheAdministratorsInstaller) {
    if (!is_root()) GTEST_SKIP() << "the administrator's installer runs as root";
    struct Case {
        const char* name;
        bool deny_temp_dirs;  // else the exchange is denied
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
        reset_old_bundle();
        commands.clear();
        // Either way of blocking the unprivileged install leads to exactly one call of the runner.
        const auto calls = c.deny_temp_dirs ? deny_temp_dirs_in(parent) : failing_exchange(EPERM);
        std::optional<updater::PrivilegedRunner> runner;
        // A runner that fails, as when the user dismisses the password prompt.
        if (c.cancelled) runner = [](const std::vector<std::string>&) { return Status(fail("cancelled")); };
        const auto result = install(archive, calls, runner);
        ASSERT_EQ(commands.size(), 1u);
        if (c.cancelled) {
            ASSERT_FALSE(result);
            // The runner's own message is replaced by kMoveFailed, and the old bundle stays in
            // place.
            EXPECT_EQ(result.error(), kMoveFailed);
            expect_old_bundle();
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        expect_new_bundle();
    }
}

// The installer runs as root: a program the user could change is never started.
TEST_F(UpdaterInstall, AnInstallerTheUserCanChangeIsNotRun) {
    if (!is_root()) GTEST_SKIP() << "needs files owned by other users";
    // An arbitrary uid other than root's, used as the user who runs the install.
    const uid_t user = 4242;
    const auto archive = archive_from(kNewBundleScript);
    const fs::path installer = bundle / "quorprompter-install";
    // The installer is owned by the user, writable by others, writable by its group, or missing;
    // or the bundle itself is owned by the user. In each case the installer must not be started.
    const std::function<void()> changes[] = {
        [&] { ASSERT_EQ(::chown(installer.c_str(), user, user), 0); },
        [&] { fs::permissions(installer, fs::perms::others_write, fs::perm_options::add); },
        [&] { fs::permissions(installer, fs::perms::group_write, fs::perm_options::add); },
        [&] { ASSERT_EQ(::chown(bundle.c_str(), user, user), 0); },
        [&] { fs::remove(installer); },
    };
    for (const auto& change : changes) {
        reset_old_bundle();
        commands.clear();
        change();
        auto calls = deny_temp_dirs_in(parent);
        // calls.user reports the installing user as 4242, so files that uid owns count as
        // changeable by the user.
        calls.user = [] { return user; };
        const auto result = install(archive, calls);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("The update needs administrator rights, but ")) << result.error();
        // The refusal comes before any command is handed to the runner.
        EXPECT_TRUE(commands.empty());
        EXPECT_EQ(read_text(bundle / "version"), "old\n");
    }
}

// What was verified is what lands, owned like the bundle it replaces; the user's copy can't be swapped underneath.
TEST_F(UpdaterInstall, TheAdministratorsInstallerKeepsTheOwnerAndIgnoresLaterChangesToTheUsersCopy) {
    if (!is_root()) GTEST_SKIP() << "the administrator's installer runs as root";
    const uid_t owner = 4242;
    const gid_t group = 4343;
    // The old bundle gets an owner, a group and a mode of 0750, which the new bundle must inherit.
    ASSERT_EQ(::chown(bundle.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(bundle.c_str(), 0750), 0);
    const auto evil = archive_from(R"(mkdir -p "$W/evil/Top"; echo evil > "$W/evil/Top/version"
        tar -czf "$W/evil.tgz" -C "$W/evil" Top; cp "$W/evil.tgz" "$A")");
    const auto archive = archive_from(kNewBundleScript);
    int verified = 0;
    const auto result = install(archive, deny_temp_dirs_in(parent), [&](const std::vector<std::string>& argv) {
        // Still the user's copy: rewritten the moment the check has passed.
        return as_administrator(argv, [&] {
            ++verified;
            std::ofstream(argv[1], std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(evil.data()), static_cast<std::streamsize>(evil.size()));
        });
    });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(verified, 1);
    expect_new_bundle();
    struct stat st {};
    ASSERT_EQ(::lstat(bundle.c_str(), &st), 0);
    // The bundle directory keeps its old mode rather than the mode from the archive.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    std::size_t checked = 0;
    // Every entry, links included (lstat), must carry the old bundle's owner and group.
    for (const auto& e : fs::recursive_directory_iterator(bundle)) {
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner) << e.path();
        EXPECT_EQ(st.st_gid, group) << e.path();
        ++checked;
    }
    EXPECT_EQ(checked, 6u);  // version, lib, lib/data, bin, bin/quorprompter, current
}

TEST_F(UpdaterInstall, TheAdministratorsInstallerChecksWhatItIsGiven) {
    const auto archive = archive_from(kNewBundleScript);
    // The archive is signed first, then `other` overwrites $A and gets its own signature.
    const std::string signature = sign();
    const auto other =
        archive_from(R"(mkdir -p "$W/o/Top"; echo other > "$W/o/Top/version"; tar -czf "$A" -C "$W/o" Top)");
    const std::string other_signature = sign();
    // $A is rewritten with the first archive, because building `other` replaced it.
    std::ofstream(root / "archive.tgz", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    fs::create_symlink(root / "archive.tgz", root / "link.tgz");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    // Only a regular file at the given path, with a signature for its bytes, is accepted. A
    // symlink, a pipe and a missing path are each refused before anything is installed.
    const struct {
        const char* name;
        fs::path file;
        std::string signature;
        std::string error;
    } cases[] = {
        {"another archive's signature", root / "archive.tgz", other_signature, "The signature verification failed"},
        {"a link to the archive", root / "link.tgz", signature, "Cannot read the update archive "},
        {"a pipe", root / "fifo", signature, "The update archive "},
        {"no file", root / "missing", signature, "Cannot read the update archive "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly, with no runner, as the privileged process would call it.
        const auto result = updater::install_as_administrator(c.file, c.signature, public_key(), bundle);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
        EXPECT_EQ(read_text(bundle / "version"), "old\n");
    }
}

TEST_F(UpdaterInstall, InstallsOntoAnotherFileSystemThanTheSystemTemporaryDirectory) {
    const fs::path mount_point = root / "mnt";
    fs::create_directories(mount_point);
    // The test is skipped when this process may not mount, since the rest needs a second file
    // system.
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    struct Unmount {
        const fs::path& at;
        // MNT_DETACH detaches the mount even if it is still busy, and the destructor runs on every
        // exit from the test, including failed asserts.
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount_point};
    // The bundle now lives on the tmpfs, while TMPDIR stays on the original file system.
    parent = mount_point / "apps";
    bundle = parent / "Quor Prompter";
    reset_old_bundle();
    const auto archive = archive_from(kNewBundleScript);

    ASSERT_TRUE(install(archive));
    expect_new_bundle();
    // The administrator's installer reads the archive from the system temporary directory.
    reset_old_bundle();
    // The privileged path also installs onto the tmpfs, even though the installer reads the
    // archive from the system temporary directory.
    ASSERT_TRUE(install(archive, deny_temp_dirs_in(parent)));
    EXPECT_EQ(commands.size(), 1u);
    expect_new_bundle();
}
