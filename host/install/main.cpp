// quorprompter-install: installs an update into the bundle it lives in, run as root through pkexec when the user
// may not replace that bundle. Nothing it is given is trusted: the archive must carry a valid signature for the
// key built into this program, and the bundle is the one this program was started from.
#include <cstdio>

#include "app/build_settings.hpp"
#include "app/config.hpp"
#include "services/updater/admin_install.hpp"
#include "services/updater/install_location.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: quorprompter-install ARCHIVE SIGNATURE\n");
        return 2;
    }
    auto executable = quor::updater::running_executable();
    auto bundle = executable ? quor::updater::install_location(*executable, quor::app::Identity{}.identifier)
                             : quor::Result<std::filesystem::path>(quor::fail(executable.error()));
    quor::Status done =
        bundle ? quor::updater::install_as_administrator(argv[1], argv[2], quor::build::kUpdatePubkey, *bundle)
               : quor::Status(quor::fail(bundle.error()));
    if (!done) {
        std::fprintf(stderr, "quorprompter-install: %s\n", done.error().c_str());
        return 1;
    }
    return 0;
}
