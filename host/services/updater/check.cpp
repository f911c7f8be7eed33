#include "services/updater/check.hpp"

#include <cstdio>

#include "support/text.hpp"
#include "support/url.hpp"

namespace quor::updater {

namespace {

// Control characters, DEL, "+" and every byte of a non-ASCII character: what the version can hold that a URL can't.
std::string encode_version(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '+') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool is_update(const semver::Version& release, const semver::Version& current, bool allow_downgrades) {
    return allow_downgrades ? release != current : release > current;
}

}  // namespace

std::string expand_endpoint(const std::string& endpoint, const semver::Version& current, const Platform& p) {
    // The parser's form: braces in a path are percent-encoded there, a query keeps its own.
    auto parsed = url::parse(endpoint);
    std::string expanded = parsed ? parsed->href() : endpoint;
    const std::pair<const char*, std::string> values[] = {
        {"current_version", encode_version(semver::to_string(current))},
        {"target", p.target},
        {"arch", p.arch},
        {"bundle_type", p.kind},
    };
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
        const std::string expanded = expand_endpoint(endpoint, settings.current, settings.platform);
        auto target = url::parse(expanded);
        if (!target) return fail(target.error());
        auto response = client.get({target->href(), headers, options.timeout, options.proxy});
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
