#pragma once
// Actions of the running application, exported on the session bus with it: `gapplication action <id> <name>`.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/gobject.hpp"

namespace quor::platform::gtk {

// Main thread only. The actions take no parameter; they leave the application with this object.
class AppActions {
public:
    AppActions(GApplication* app, const std::vector<std::string>& names,
               std::function<void(const std::string& name)> activated);
    ~AppActions();
    AppActions(const AppActions&) = delete;
    AppActions& operator=(const AppActions&) = delete;

private:
    static void on_activate(GSimpleAction* action, GVariant* parameter, gpointer self);

    Ref<GApplication> app_;
    std::vector<Ref<GSimpleAction>> actions_;
    std::function<void(const std::string&)> activated_;
};

}  // namespace quor::platform::gtk
