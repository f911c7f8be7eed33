/*
 * Application ties the shell's callbacks to the bridge, the asset server and the services. The
 * constructor registers the event and window groups to run on the main thread, and the resources
 * group with no run mode given. run then adds each service's command group, runs its setup with
 * its configuration section, and hands control to the shell loop. From there the loop calls serve,
 * message, ready and the other handlers. Application events reach the services through deliver, in
 * the order the builder listed them.
 */
#include "app/application.hpp"

#include "app/placement.hpp"
#include "assets/serve.hpp"
#include "bridge/core_commands.hpp"
#include "bridge/page_scripts.hpp"
#include "services/deep_link/intake.hpp"
#include "services/permissions/web_requests.hpp"
#include "window/commands.hpp"

namespace quor::app {

// bridge_ is built from *shell_ acting as both main thread and desktop, and from pool_; this works
// only because shell_ and pool_ are declared before bridge_, so both exist when the bridge is
// constructed.
Application::Application(Context context, Builder builder, std::unique_ptr<platform::Shell> shell)
    : context_(std::move(context)),
      services_(std::move(builder.services)),
      setup_(std::move(builder.setup)),
      shell_(std::move(shell)),
      bridge_(context_.capability, *shell_, *shell_, pool_) {
    bridge_.add_group("event", bridge::event_commands(), bridge::Bridge::Runs::main_thread);
    bridge_.add_group("window", window::commands(), bridge::Bridge::Runs::main_thread);
    bridge_.add_group("resources", bridge::resource_commands());
}

Application::~Application() {
    // run returns 101 on a failed setup without shutting the pool down, and run may never be
    // called at all; the destructor covers both cases.
    pool_.shutdown();
}

int Application::run(const std::vector<std::string>& args) {
    for (auto& s : services_) {
        // A service's commands are registered before its setup runs, and they stay registered even
        // if that setup fails.
        if (s.commands) bridge_.add_group(s.commands->first, s.commands->second);
        if (!s.setup) continue;
        const auto section = context_.config.services.find(s.name);
        const nlohmann::json& value =
            section == context_.config.services.end() ? nlohmann::json(nullptr) : section->second;
        if (auto ok = s.setup(value, bridge_); !ok) {
            std::fprintf(stderr, "error while running the application: %s\n", ok.error().c_str());
            // The first failing setup ends start-up: later services get no setup, the shell loop
            // never starts, and the status is 101.
            return 101;
        }
    }
    const int status = shell_->run(*this, args);
    pool_.shutdown();
    return status;
}

platform::SchemeResponse Application::serve(std::string_view url) {
    auto r =
        assets::handle_request(context_.assets, url, context_.config.security_policy, context_.global_script_hashes);
    return {r.status, std::move(r.content_type), std::move(r.headers), std::move(r.body)};
}

void Application::message(const platform::PageMessage& m, platform::MessageReply reply) {
    // Only URLs that begin with the origin followed by "/" count as local; the bare origin, or the
    // origin followed by any other character, is treated as remote.
    const bool local = m.page_url.starts_with(std::string(assets::kOrigin) + "/");
    const bridge::Caller caller{m.window, m.webview, local ? bridge::Origin::Local : bridge::Origin::Remote};
    bridge_.handle(caller, m.body, std::move(reply));
}

void Application::page_committed(const std::string& webview) {
    bridge_.page_unloaded(webview);
}

void Application::window_destroyed(const std::string& label) {
    // The window's label is also passed as a webview name, both to page_unloaded and to
    // drop_webview, before its window resources are dropped and the services are told.
    bridge_.page_unloaded(label);
    bridge_.resources().drop_webview(label);
    bridge_.resources().drop_window(label);
    deliver({AppEvent::Kind::WindowDestroyed, {}, label});
}

bool Application::allow_web_permission(platform::WebPermission kind, const std::string& origin) {
    return services::allow_web_permission(kind, origin, assets::kOrigin);
}

Status Application::ready() {
    for (const auto& def : context_.config.windows) {
        if (!def.create) continue;
        const bridge::DesktopFacts facts{shell_->capture_exclusion(), shell_->backdrop_blur(def.transparent)};
        // Each window loads the origin plus "/" plus its url; the default "index.html" becomes
        // kOrigin + "/index.html". The startup scripts carry this bridge's invoke key.
        platform::WindowSpec spec{def, std::string(assets::kOrigin), std::string(assets::kOrigin) + "/" + def.url,
                                  bridge::startup_scripts(bridge_.invoke_key(), facts)};
        // The first window that fails to open stops ready, so the setup hook and the Ready event
        // never run.
        if (auto ok = shell_->create_window(spec); !ok) return ok;
    }
    if (setup_)
        if (auto ok = setup_(*this); !ok) return ok;
    deliver({AppEvent::Kind::Ready, {}, {}});
    return {};
}

void Application::opened_urls(const std::vector<std::string>& urls) {
    // Anyone on the session bus can ask the application to open things: only links of our schemes get through.
    auto links = deep_link::accepted_links(urls, context_.link_schemes);
    // When no link passes the scheme filter, no OpenedUrls event is sent.
    if (!links.empty()) deliver({AppEvent::Kind::OpenedUrls, std::move(links), {}});
}

void Application::file_dropped(const std::string& window, const platform::DroppedFile& file) {
    deliver({AppEvent::Kind::FileDropped, {}, window, file});
}

void Application::exiting() {
    deliver({AppEvent::Kind::Exit, {}, {}});
}

void Application::deliver(const AppEvent& event) {
    for (auto& s : services_)
        if (s.on_event) s.on_event(event);
}

Status place_main_window(Application& app) {
    // Runs on the main thread right after the window exists; every step that fails is skipped.
    if (platform::Window* window = app.shell().window("main")) place_at_top_centre(*window);
    return {};
}

}  // namespace quor::app
