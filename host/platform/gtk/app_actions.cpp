#include "platform/gtk/app_actions.hpp"

namespace quor::platform::gtk {

AppActions::AppActions(GApplication* app, const std::vector<std::string>& names,
                       std::function<void(const std::string& name)> activated)
    : app_(Ref<GApplication>::retain(app)), activated_(std::move(activated)) {
    for (const auto& name : names) {
        // No parameter type: GIO refuses a remote activation that carries one before it reaches us.
        auto action = Ref<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
        g_signal_connect(action.get(), "activate", G_CALLBACK(&AppActions::on_activate), this);
        g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(action.get()));
        actions_.push_back(std::move(action));
    }
}

AppActions::~AppActions() {
    for (const auto& action : actions_) {
        g_signal_handlers_disconnect_by_data(action.get(), this);
        g_action_map_remove_action(G_ACTION_MAP(app_.get()), g_action_get_name(G_ACTION(action.get())));
    }
}

void AppActions::on_activate(GSimpleAction* action, GVariant* parameter, gpointer self) {
    if (parameter) return;  // an in-process caller that ignored the missing parameter type
    static_cast<AppActions*>(self)->activated_(g_action_get_name(G_ACTION(action)));
}

}  // namespace quor::platform::gtk
