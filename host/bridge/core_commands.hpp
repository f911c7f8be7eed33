#pragma once
#include "bridge/command.hpp"

namespace quor::bridge {

// `event`: listen, unlisten, emit, emit_to.
CommandGroup event_commands();
// `resources`: close.
CommandGroup resource_commands();

}  // namespace quor::bridge
