#pragma once
// The immutable application context: configuration, package identity, assets and capability.
#include <string>
#include <vector>

#include "app/config.hpp"
#include "assets/asset_table.hpp"
#include "bridge/capability.hpp"
#include "support/result.hpp"

namespace quor::app {

struct Context {
    Config config;
    assets::AssetTable assets;
    bridge::Capability capability;
    std::vector<std::string> global_script_hashes;  // none: the host places no inline script in pages
    std::vector<std::string> link_schemes;          // schemes of the deep-link section: links the app takes
};

Result<Context> build_context();

// Builds the context on its own thread with an 8 MiB stack (the main thread's may be smaller).
Result<Context> build_context_on_thread();

}  // namespace quor::app
