// The app's actions always; the GlobalShortcuts portal on a Wayland session whose desktop offers it.
#include "platform/desktop_shortcuts.hpp"

#include <optional>

#include "platform/gtk/app_actions.hpp"
#include "platform/gtk/portal_shortcuts.hpp"

namespace quor::platform::gtk {

namespace {

// Both the bus actions and the portal route a press to the same pressed hook, so a desktop
// shortcut acts alike through either path.
class GtkDesktopShortcuts final : public DesktopShortcuts {
public:
    void start(std::vector<Action> actions, Hooks hooks) override {
        // Stored first, because both helpers created below call back through hooks_ from lambdas
        // that capture this object.
        hooks_ = std::move(hooks);
        std::vector<std::string> names;
        for (const auto& a : actions) names.push_back(a.id);
        // The one GApplication of the process, registered by now: it becomes the default when created.
        GApplication* app = g_application_get_default();
        // Without an application neither helper exists: portal() then reports false, triggers()
        // returns an empty map, and no hook ever runs.
        if (!app) return;
        // Action names are the action ids, so an activation passes the id straight to pressed.
        app_actions_.emplace(app, names, [this](const std::string& id) { hooks_.pressed(id); });
        // The actions are moved only after their ids were copied into names above.
        portal_.emplace(g_application_get_dbus_connection(app), std::move(actions),
                        PortalShortcuts::Hooks{.pressed = [this](const std::string& id) { hooks_.pressed(id); },
                                               .bound = [this] { hooks_.changed(); }});
    }

    // False until the portal reports the shortcuts bound, even when the portal object exists.
    bool portal() const override { return portal_ && portal_->bound(); }
    std::map<std::string, std::string> triggers() const override {
        return portal_ ? portal_->triggers() : std::map<std::string, std::string>{};
    }

    std::string command(const std::string& id) const override {
        GApplication* app = g_application_get_default();
        const char* app_id = app ? g_application_get_application_id(app) : nullptr;
        // An application id "a.b" and the id "pause" give "gapplication action a.b pause"; with no
        // id the command is empty.
        return app_id ? std::string("gapplication action ") + app_id + " " + id : std::string();
    }

private:
    // Declared before the helpers, so it is destroyed after them and their lambdas never reach
    // destroyed hooks.
    Hooks hooks_;
    std::optional<AppActions> app_actions_;
    std::optional<PortalShortcuts> portal_;
};

}  // namespace

}  // namespace quor::platform::gtk

namespace quor::platform {

std::unique_ptr<DesktopShortcuts> create_desktop_shortcuts() {
    return std::make_unique<gtk::GtkDesktopShortcuts>();
}

}  // namespace quor::platform
