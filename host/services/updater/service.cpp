#include <memory>

#include "app/build_settings.hpp"
#include "app/config.hpp"
#include "bridge/args.hpp"
#include "bridge/bridge.hpp"
#include "services/services.hpp"
#include "services/updater/check.hpp"
#include "services/updater/config.hpp"
#include "services/updater/install_location.hpp"
#include "services/updater/pending.hpp"
#include "support/url.hpp"

namespace quor::services {

namespace {

using nlohmann::json;

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
#error "name this processor architecture for the update server"
#endif

struct State {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string identifier;
    std::string version;
};

Result<http::Headers> headers_arg(const bridge::Invocation& inv) {
    auto pairs = bridge::optional_arg<std::vector<std::pair<std::string, std::string>>>(inv, "headers");
    if (!pairs) return fail(pairs.error());
    if (!*pairs) return http::Headers{};
    return http::merge_headers(**pairs);
}

Result<updater::CheckOptions> check_options(const bridge::Invocation& inv) {
    updater::CheckOptions o;
    auto headers = headers_arg(inv);
    if (!headers) return fail(headers.error());
    o.headers = std::move(*headers);
    auto timeout = bridge::optional_arg<std::uint64_t>(inv, "timeout");
    if (!timeout) return fail(timeout.error());
    if (*timeout) o.timeout = std::chrono::milliseconds(**timeout);
    auto proxy = bridge::optional_arg<std::string>(inv, "proxy");
    if (!proxy) return fail(proxy.error());
    if (*proxy) {
        if (auto parsed = url::parse(**proxy); !parsed) return fail(parsed.error());
        o.proxy = *proxy;
    }
    auto target = bridge::optional_arg<std::string>(inv, "target");
    if (!target) return fail(target.error());
    o.target = std::move(*target);
    auto downgrades = bridge::optional_arg<bool>(inv, "allowDowngrades");
    if (!downgrades) return fail(downgrades.error());
    o.allow_downgrades = downgrades->value_or(false);
    return o;
}

Result<json> check(const State& state, const bridge::Invocation& inv) {
    auto options = check_options(inv);
    if (!options) return fail(options.error());
    auto exe = updater::running_executable();
    if (!exe) return fail(exe.error());
    auto location = updater::install_location(*exe, state.identifier);
    if (!location) return fail(location.error());
    auto current = semver::parse(state.version);
    if (!current) return fail(current.error());

    const updater::CheckSettings settings{state.endpoints, *current, {options->target.value_or("linux"), kArch, "app"}};
    const http::Client client({.user_agent = "quorprompter-updater/" + state.version});
    auto release = updater::check(client, settings, *options);
    if (!release) return fail(release.error());
    if (!*release) return nullptr;

    std::optional<std::string> date;
    if (const auto& when = (*release)->manifest.pub_date) {
        auto text = rfc3339::format(*when);
        if (!text) return fail("Failed to format date");
        date = std::move(*text);
    }
    auto pending = std::make_shared<updater::PendingUpdate>();
    pending->current_version = state.version;
    pending->version = semver::to_string((*release)->manifest.version);
    pending->date = date;
    pending->notes = (*release)->manifest.notes;
    pending->raw = (*release)->raw;
    pending->target = settings.platform.target;
    pending->download_url = (*release)->entry.url;
    pending->signature = (*release)->entry.signature;
    pending->headers = options->headers;
    pending->timeout = options->timeout;
    pending->proxy = options->proxy;
    pending->install_location = *location;
    pending->pubkey = state.pubkey;
    const std::uint32_t rid = inv.bridge.resources().webview(inv.caller.webview)->add(pending);
    return json{{"rid", rid},
                {"currentVersion", pending->current_version},
                {"version", pending->version},
                {"date", date ? json(*date) : json(nullptr)},
                {"body", pending->notes ? json(*pending->notes) : json(nullptr)},
                {"rawJson", pending->raw}};
}

}  // namespace

app::Service updater() {
    auto state = std::make_shared<State>();
    state->identifier = app::Identity{}.identifier;
    state->version = std::string(build::kVersion);
    bridge::CommandGroup g;
    g["check"] = [state](const bridge::Invocation& inv) { return check(*state, inv); };
    return {
        .name = "updater",
        .setup = [state](const json& section, bridge::Bridge&) -> Status {
            auto config = updater::read_config(section);
            if (!config) return fail(config.error());
            state->endpoints = std::move(config->endpoints);
            state->pubkey = std::move(config->pubkey);
            return {};
        },
        .commands = std::pair{std::string("updater"), std::move(g)},
    };
}

}  // namespace quor::services
