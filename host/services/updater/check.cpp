#include "services/updater/check.hpp"

#include <string_view>

#include "support/text.hpp"
#include "support/url.hpp"

namespace quor::updater {

namespace {

// A body that grows past this is no manifest: it fails the check like any bad answer.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr const char* kManifestTooLarge = "The update manifest is larger than 1 MB";

// The response with at most kMaxManifestBytes of a 2xx body; a larger body fails like any unusable answer.
Result<http::Response> fetch_manifest(const http::Client& client, const http::Request& request) {
    std::string body;
    bool too_large = false;
    auto response = client.stream(request, [&](std::string_view chunk, std::optional<std::uint64_t>) {
        too_large = chunk.size() > kMaxManifestBytes - body.size();
        if (!too_large) body.append(chunk);
        return !too_large;
    });
    if (too_large) return fail(kManifestTooLarge);
    if (response && response->status >= 200 && response->status <= 299) response->body = std::move(body);
    return response;
}

bool is_update(const semver::Version& release, const semver::Version& current, bool allow_downgrades) {
    return allow_downgrades ? release != current : release > current;
}

}  // namespace

Result<std::string> expand_endpoint(const std::string& endpoint, const semver::Version& current, const Platform& p) {
    // The parser's form: braces in a path are percent-encoded there, a query keeps its own.
    auto parsed = url::parse(endpoint);
    std::string expanded = parsed ? parsed->href() : endpoint;
    const std::pair<const char*, std::string> values[] = {
        {"current_version", url::encode_value(semver::to_string(current))},
        {"target", url::encode_value(p.target)},
        {"arch", url::encode_value(p.arch)},
        {"bundle_type", url::encode_value(p.kind)},
    };
    // Escaping leaves dots alone, and a path segment of only dots walks up the path.
    for (const auto& [name, value] : values)
        if (value == "." || value == "..")
            return fail("invalid value `" + value + "` for the update endpoint's `" + name + "`");
    for (const auto& [name, value] : values)
        text::replace_all(expanded, std::string("%7B%7B") + name + "%7D%7D", value);
    for (const auto& [name, value] : values) text::replace_all(expanded, std::string("{{") + name + "}}", value);
    return expanded;
}

Result<std::optional<Release>> check(const http::Client& client, const CheckSettings& settings,
                                     const CheckOptions& options) {
    if (settings.endpoints.empty()) return fail("Updater does not have any endpoints set.");
    http::Headers headers = options.headers;
    if (!http::find_header(headers, "accept")) headers.emplace_back("accept", "application/json");

    std::optional<std::string> remembered;
    std::optional<Release> found;
    for (const auto& endpoint : settings.endpoints) {
        auto expanded = expand_endpoint(endpoint, settings.current, settings.platform);
        if (!expanded) return fail(expanded.error());
        auto target = url::parse(*expanded);
        if (!target) return fail(target.error());
        auto response = fetch_manifest(client, {target->href(), headers, options.timeout, options.proxy});
        if (!response) {
            remembered = response.error();
            continue;
        }
        if (response->status == 204) return std::optional<Release>{};
        if (response->status < 200 || response->status > 299) continue;
        auto body = parse_body(response->body);
        if (!body) return fail(body.error());
        auto manifest = read_manifest(*body);
        if (!manifest) {
            remembered = manifest.error();
            continue;
        }
        found = Release{std::move(*manifest), std::move(*body), {}};
        remembered.reset();
        break;
    }
    if (!found) return fail(remembered.value_or("Could not fetch a valid release JSON from the remote"));

    // The archive is resolved whether or not the release is newer: a manifest without one for us is an error.
    auto entry = resolve_platform(found->manifest, settings.platform, options.target.has_value());
    if (!entry) return fail(entry.error());
    if (!is_update(found->manifest.version, settings.current, options.allow_downgrades))
        return std::optional<Release>{};
    found->entry = std::move(*entry);
    return found;
}

}  // namespace quor::updater
