#pragma once
// What the launcher does, shared by the launchers of the app and of its automation build.

namespace quor::launcher {

// Hands the links in argv to a running instance, or becomes `host_name`, the full program beside this executable.
// The exit status when it could do neither.
int run(int argc, char** argv, const char* host_name);

}  // namespace quor::launcher
