#pragma once
// The app's run: services and setup hook → context (on its own thread) → application → run loop → exit status.
// Shared by the app and its automation build, which differ only in `automation` (WebDriver control allowed).

namespace quor {

int run_app(int argc, char** argv, bool automation);

}  // namespace quor
