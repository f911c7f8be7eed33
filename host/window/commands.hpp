#pragma once
#include "bridge/command.hpp"

namespace quor::window {

// The `window` command group: argument parsing, then the platform window operation on the main thread.
bridge::CommandGroup commands();

}  // namespace quor::window
