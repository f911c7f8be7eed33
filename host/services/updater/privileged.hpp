#pragma once
// Starting the administrator's installer through pkexec.
#include <string>
#include <vector>

#include "support/result.hpp"

namespace quor::updater {

// pkexec ARGV..., run from the calling (installing) thread; never from the main thread.
Status run_with_pkexec(const std::vector<std::string>& argv);

}  // namespace quor::updater
