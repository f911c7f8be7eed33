#pragma once
// Shortcuts the desktop itself binds for the app, where a key grab can't reach other programs (Wayland sessions):
// the desktop portal's GlobalShortcuts where it is offered, and always the app's own actions on the session bus
// (`gapplication action <id> pause`), which a desktop's custom shortcut can run.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quor::platform {

// Main thread only.
class DesktopShortcuts {
public:
    struct Action {
        std::string id;           // also the application action's name
        std::string description;  // shown by the desktop's shortcut settings
        std::string preferred;    // the trigger asked for, in the toolkit's accelerator form ("<Control><Alt>p")
    };
    struct Hooks {
        std::function<void(const std::string& id)> pressed;  // once per press: a held shortcut acts once
        std::function<void()> changed;                       // portal() or triggers() changed
    };

    virtual ~DesktopShortcuts() = default;
    // Once the application is on the session bus; the hooks run on the main thread until the object goes.
    virtual void start(std::vector<Action> actions, Hooks hooks) = 0;
    // Whether the desktop portal holds the shortcuts.
    virtual bool portal() const = 0;
    // The triggers the portal's desktop assigned, by action id, as the desktop describes them.
    virtual std::map<std::string, std::string> triggers() const = 0;
    // A shell command that runs the action in the running app, for a desktop's custom shortcut.
    virtual std::string command(const std::string& id) const = 0;
};

// Defined by the platform backend.
std::unique_ptr<DesktopShortcuts> create_desktop_shortcuts();

}  // namespace quor::platform
