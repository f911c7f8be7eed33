/*
 * Starts the application. It registers the services and the window-placement hook, builds the
 * context on its large-stack thread, and fills the shell options from the context's identity and
 * link schemes. It then runs the Application with argv as strings. A failed context prints its
 * error and returns 101, the same status run gives for a failed service setup.
 */
#include "app_main.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "assets/serve.hpp"
#include "platform/desktop_shortcuts.hpp"
#include "platform/global_keys.hpp"
#include "platform/shell.hpp"
#include "services/services.hpp"

namespace quor {

int run_app(int argc, char** argv, bool automation) {
    app::Builder builder;
    // This order is the order in which run sets the services up and deliver informs them.
    builder.service(services::permissions())
        .service(services::deep_link())
        .service(services::updater())
        .service(services::file_drop())
        .service(services::shortcuts(platform::create_global_keys(), platform::create_desktop_shortcuts()))
        .service(services::follow());
    builder.setup_hook(app::place_main_window);

    auto context = app::build_context_on_thread();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 101;
    }

    platform::ShellOptions options;
    options.app_id = context->config.identity.identifier;
    options.product_name = context->config.identity.product_name;
    options.version = context->config.identity.version;
    options.scheme = "appui";
    options.link_schemes = context->link_schemes;
    options.automation = automation;

    app::Application application(std::move(*context), std::move(builder), platform::create_shell(options));
    return application.run(std::vector<std::string>(argv, argv + argc));
}

}  // namespace quor
