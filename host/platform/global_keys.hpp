#pragma once
// Key combinations grabbed for the whole desktop, so they reach the app while another application has the focus.
#include <functional>
#include <memory>
#include <string>

namespace quor::platform {

// Main thread only.
class GlobalKeys {
public:
    enum class Grab {
        Grabbed,
        Invalid,    // not a key combination at all
        Taken,      // the display refused the grab: another client holds it
        Duplicate,  // the same combination is already grabbed by us for something else
    };

    virtual ~GlobalKeys() = default;
    // Whether a grab sees keys pressed in every application of this session.
    virtual bool available() = 0;
    // `accelerator` in the toolkit's accelerator form ("<Control><Alt>p"); `pressed` runs on the main thread at
    // each press until release_all().
    virtual Grab grab(const std::string& accelerator, std::function<void()> pressed) = 0;
    virtual void release_all() = 0;
};

// Defined by the platform backend.
std::unique_ptr<GlobalKeys> create_global_keys();

}  // namespace quor::platform
