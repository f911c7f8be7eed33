#pragma once
// The running application: context, services, bridge and task pool, driven by the desktop shell.
#include <functional>
#include <memory>
#include <vector>

#include "app/context.hpp"
#include "app/service.hpp"
#include "bridge/bridge.hpp"
#include "platform/shell.hpp"
#include "support/task_pool.hpp"

namespace quor::app {

class Application;
using SetupHook = std::function<Status(Application&)>;

// Collects what the application will run with before the loop starts.
struct Builder {
    std::vector<Service> services;
    SetupHook setup;

    Builder& service(Service s) {
        services.push_back(std::move(s));
        return *this;
    }
    Builder& setup_hook(SetupHook hook) {
        setup = std::move(hook);
        return *this;
    }
};

class Application final : public platform::ShellHandler {
public:
    Application(Context context, Builder builder, std::unique_ptr<platform::Shell> shell);
    ~Application() override;

    // Initialises the services and runs the loop; returns the exit status.
    int run(const std::vector<std::string>& args);

    const Context& context() const { return context_; }
    platform::Shell& shell() { return *shell_; }
    bridge::Bridge& bridge() { return bridge_; }

    // ShellHandler
    platform::SchemeResponse serve(std::string_view url) override;
    void message(const platform::PageMessage& message, platform::MessageReply reply) override;
    void page_committed(const std::string& webview) override;
    void window_destroyed(const std::string& label) override;
    bool allow_web_permission(platform::WebPermission kind, const std::string& origin) override;
    Status ready() override;
    void opened_urls(const std::vector<std::string>& urls) override;
    void file_dropped(const std::string& window, const platform::DroppedFile& file) override;
    void exiting() override;

private:
    void deliver(const AppEvent& event);

    Context context_;
    std::vector<Service> services_;
    SetupHook setup_;
    std::unique_ptr<platform::Shell> shell_;
    TaskPool pool_;
    bridge::Bridge bridge_;
};

// The overlay's own setup: place the window "main" at the top centre of its monitor.
Status place_main_window(Application& app);

}  // namespace quor::app
