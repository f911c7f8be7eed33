/*
 * Registers the updater service. Its setup reads the endpoints and public key from the
 * configuration and records the running executable; its four commands run at the page's request.
 * check finds a newer release, stores a PendingUpdate in the calling webview's resource table and
 * returns its rid. download_and_install and download take that rid, fetch the archive and report
 * progress through the page's channel. install takes the update rid together with the rid of an
 * archive kept by download. Each command lambda captures the same UpdaterState, and until setup
 * runs, check fails with "the updater was not set up".
 */
#include <filesystem>
#include <memory>

#include "app/build_settings.hpp"
#include "app/config.hpp"
#include "bridge/args.hpp"
#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "services/services.hpp"
#include "services/updater/check.hpp"
#include "services/updater/config.hpp"
#include "services/updater/download.hpp"
#include "services/updater/install.hpp"
#include "services/updater/install_location.hpp"
#include "services/updater/pending.hpp"
#include "support/url.hpp"

namespace quor::services {

namespace {

using nlohmann::json;

#if defined(__x86_64__)
// Sent as the arch part of the platform key looked up in a static manifest.
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
#error "name this processor architecture for the update server"
#endif

struct UpdaterState {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string identifier;
    std::string version;
    // Taken at start: once an update has replaced the bundle, the running file is gone from that path.
    Result<std::filesystem::path> executable = fail("the updater was not set up");
};

http::Client update_client(const UpdaterState& state) {
    return http::Client({.user_agent = "quorprompter-updater/" + state.version});
}

Result<http::Headers> headers_arg(const bridge::Invocation& inv) {
    // Absent headers give an empty set. Given pairs are combined by http::merge_headers, unlike
    // the download's headers, which go out as given.
    auto pairs = bridge::optional_arg<std::vector<std::pair<std::string, std::string>>>(inv, "headers");
    if (!pairs) return fail(pairs.error());
    if (!*pairs) return http::Headers{};
    return http::merge_headers(**pairs);
}

// Milliseconds as the page gives them; a number that the clock's own type can't hold is refused here rather than
// wrapping around into some other limit.
Result<std::optional<std::chrono::milliseconds>> timeout_arg(const bridge::Invocation& inv) {
    auto timeout = bridge::optional_arg<std::uint64_t>(inv, "timeout");
    if (!timeout) return fail(timeout.error());
    if (!*timeout) return std::optional<std::chrono::milliseconds>{};
    // The largest count std::chrono::milliseconds can hold. A page value of 18446744073709551615
    // lies above it and is refused, rather than being turned negative by the cast below.
    constexpr auto kMax = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
    if (**timeout > kMax)
        return fail(bridge::arg_error_prefix(inv, "timeout") + "expected a timeout of at most " + std::to_string(kMax) +
                    " milliseconds, found " + std::to_string(**timeout));
    return std::optional(std::chrono::milliseconds(static_cast<std::int64_t>(**timeout)));
}

Result<updater::CheckOptions> check_options(const bridge::Invocation& inv) {
    updater::CheckOptions o;
    auto headers = headers_arg(inv);
    if (!headers) return fail(headers.error());
    o.headers = std::move(*headers);
    auto timeout = timeout_arg(inv);
    if (!timeout) return fail(timeout.error());
    o.timeout = *timeout;
    auto proxy = bridge::optional_arg<std::string>(inv, "proxy");
    if (!proxy) return fail(proxy.error());
    if (*proxy) {
        // The proxy is only checked to parse; the text is stored as the page gave it.
        if (auto parsed = url::parse(**proxy); !parsed) return fail(parsed.error());
        o.proxy = *proxy;
    }
    auto target = bridge::optional_arg<std::string>(inv, "target");
    if (!target) return fail(target.error());
    o.target = std::move(*target);
    auto downgrades = bridge::optional_arg<bool>(inv, "allowDowngrades");
    if (!downgrades) return fail(downgrades.error());
    // Downgrades stay off unless the page asks for them.
    o.allow_downgrades = downgrades->value_or(false);
    return o;
}

Result<json> check(const UpdaterState& state, const bridge::Invocation& inv) {
    auto options = check_options(inv);
    if (!options) return fail(options.error());
    if (!state.executable) return fail(state.executable.error());
    // A check is refused before any endpoint is asked when the executable does not sit inside a
    // marked bundle.
    auto location = updater::install_location(*state.executable, state.identifier);
    if (!location) return fail(location.error());
    auto current = semver::parse(state.version);
    if (!current) return fail(current.error());

    // The target defaults to linux; arch comes from this build, and kind is always app.
    const updater::CheckSettings settings{state.endpoints, *current, {options->target.value_or("linux"), kArch, "app"}};
    auto release = updater::check(update_client(state), settings, *options);
    if (!release) return fail(release.error());
    // When there is no release to offer, the page gets null.
    if (!*release) return nullptr;

    std::optional<std::string> date;
    // The date is formatted back to RFC 3339 text once and shared by the stored record and the
    // answer.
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
    // Stores the target actually used, including the linux default.
    pending->target = settings.platform.target;
    pending->download_url = (*release)->entry.url;
    pending->signature = (*release)->entry.signature;
    pending->headers = options->headers;
    pending->timeout = options->timeout;
    pending->proxy = options->proxy;
    pending->install_location = *location;
    // Everything the later download and install need is copied into the record; the page holds
    // only its rid.
    pending->pubkey = state.pubkey;
    // The record lives in the calling webview's own table, and each later lookup goes through that
    // same webview's table.
    const std::uint32_t rid = inv.bridge.resources().webview(inv.caller.webview)->add(pending);
    return json{{"rid", rid},
                {"currentVersion", pending->current_version},
                {"version", pending->version},
                {"date", date ? json(*date) : json(nullptr)},
                {"body", pending->notes ? json(*pending->notes) : json(nullptr)},
                {"rawJson", pending->raw}};
}

Result<updater::DownloadOptions> download_options(const bridge::Invocation& inv) {
    updater::DownloadOptions o;
    auto pairs = bridge::optional_arg<http::Headers>(inv, "headers");
    if (!pairs) return fail(pairs.error());
    if (*pairs) {
        // Unlike the check's, these are sent as given: same-name pairs all go out.
        for (const auto& [name, value] : **pairs)
            if (auto ok = http::check_header(name, value); !ok) return fail(ok.error());
        o.headers = std::move(**pairs);
    }
    auto timeout = timeout_arg(inv);
    if (!timeout) return fail(timeout.error());
    o.timeout = *timeout;
    return o;
}

struct Downloaded {
    std::shared_ptr<updater::PendingUpdate> update;
    updater::Archive archive;
};

Result<Downloaded> download(const UpdaterState& state, const bridge::Invocation& inv) {
    auto rid = bridge::arg<std::uint32_t>(inv, "rid");
    if (!rid) return fail(rid.error());
    auto options = download_options(inv);
    if (!options) return fail(options.error());
    auto channel = bridge::Channel::from_arg(inv, "onEvent");
    if (!channel) return fail(channel.error());
    // Fails when the rid cannot be given as a PendingUpdate from this webview's table.
    auto update = inv.bridge.resources().webview(inv.caller.webview)->get_as<updater::PendingUpdate>(*rid);
    if (!update) return fail(update.error());
    auto archive =
        updater::download(update_client(state), **update, *options,
                          [&channel](nlohmann::ordered_json message) { (*channel)->send(std::move(message)); });
    if (!archive) return fail(archive.error());
    // The shared pointer keeps the record alive for the install that follows, even if its rid is
    // closed meanwhile.
    return Downloaded{std::move(*update), std::move(*archive)};
}

Result<json> download_and_install(const UpdaterState& state, const bridge::Invocation& inv) {
    auto downloaded = download(state, inv);
    if (!downloaded) return fail(downloaded.error());
    // Installs at the location found at check time, with the manifest's signature.
    if (auto ok =
            updater::install(downloaded->archive, downloaded->update->signature, downloaded->update->install_location);
        !ok)
        return fail(ok.error());
    return nullptr;
}

Result<json> download_only(const UpdaterState& state, const bridge::Invocation& inv) {
    auto downloaded = download(state, inv);
    if (!downloaded) return fail(downloaded.error());
    // The bytes become a resource of their own, whose rid the page later passes to install as
    // bytesRid.
    auto held = std::make_shared<updater::DownloadedArchive>(std::move(downloaded->archive));
    return inv.bridge.resources().webview(inv.caller.webview)->add(std::move(held));
}

Result<json> install(const bridge::Invocation& inv) {
    auto update_rid = bridge::arg<std::uint32_t>(inv, "updateRid");
    if (!update_rid) return fail(update_rid.error());
    auto bytes_rid = bridge::arg<std::uint32_t>(inv, "bytesRid");
    if (!bytes_rid) return fail(bytes_rid.error());
    const auto table = inv.bridge.resources().webview(inv.caller.webview);
    auto update = table->get_as<updater::PendingUpdate>(*update_rid);
    if (!update) return fail(update.error());
    auto archive = table->get_as<updater::DownloadedArchive>(*bytes_rid);
    if (!archive) return fail(archive.error());
    if (auto ok = updater::install((*archive)->bytes, (*update)->signature, (*update)->install_location); !ok)
        return fail(ok.error());
    // The archive's rid is closed only after a successful install; on failure it stays in the
    // table.
    table->close(*bytes_rid);
    return nullptr;
}

}  // namespace

app::Service updater() {
    // The state is shared by setup and three of the commands; install needs none of it.
    auto state = std::make_shared<UpdaterState>();
    state->identifier = app::Identity{}.identifier;
    state->version = std::string(build::kVersion);
    bridge::CommandGroup g;
    g["check"] = [state](const bridge::Invocation& inv) { return check(*state, inv); };
    g["download_and_install"] = [state](const bridge::Invocation& inv) { return download_and_install(*state, inv); };
    g["download"] = [state](const bridge::Invocation& inv) { return download_only(*state, inv); };
    g["install"] = [](const bridge::Invocation& inv) { return install(inv); };
    return {
        .name = "updater",
        .setup = [state](const json& section, bridge::Bridge&) -> Status {
            auto config = updater::read_config(section);
            if (!config) return fail(config.error());
            state->endpoints = std::move(config->endpoints);
            state->pubkey = std::move(config->pubkey);
            // A failure is stored rather than returned, so setup still succeeds and check reports
            // the error later.
            state->executable = updater::running_executable();
            // Before an installation can replace the bundle and leave /proc/self/exe "(deleted)".
            (void)http::fetcher_beside_executable();
            return {};
        },
        .commands = std::pair{std::string("updater"), std::move(g)},
    };
}

}  // namespace quor::services
