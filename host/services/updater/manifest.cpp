/*
 * Reads a release manifest from an update endpoint's JSON body and picks the archive for this
 * machine. parse_body runs first: it parses with a depth limit and rejects a top-level key given
 * twice. read_manifest then builds a Manifest in one of two forms: static, with a platforms map,
 * or dynamic, with a single url and signature at the top level. resolve_platform turns either form
 * into one PlatformEntry.
 */
#include "services/updater/manifest.hpp"

#include <set>

#include "support/json_limits.hpp"
#include "support/url.hpp"

namespace quor::updater {

namespace {

using nlohmann::json;

std::string wrong_type(const std::string& key, const char* expected, const json& value) {
    return "invalid type: " + std::string(value.type_name()) + ", expected " + expected + " for key `" + key + "`";
}

// Callers check that the key is present first, because j.at throws on a missing key.
Result<std::string> string_at(const json& j, const std::string& key) {
    const json& v = j.at(key);
    if (!v.is_string()) return fail(wrong_type(key, "a string", v));
    return v.get<std::string>();
}

// A string or null; absent is null.
Result<std::optional<std::string>> optional_string(const json& j, const std::string& key) {
    const auto it = j.find(key);
    // Absent and null both give an empty optional, so a manifest may leave out notes or pub_date
    // or set them to null.
    if (it == j.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return fail(wrong_type(key, "a string or null", *it));
    return std::optional<std::string>(it->get<std::string>());
}

// The archive's address: https only, like the endpoints, so nobody on the network can swap what is downloaded.
Result<std::string> archive_url(const json& j, const std::string& key) {
    auto text = string_at(j, key);
    if (!text) return text;
    // Only the scheme is checked. The original text is returned, not a re-serialised form, so the
    // download uses the address exactly as the manifest wrote it.
    auto parsed = url::parse(*text);
    if (!parsed) return fail("invalid value for `" + key + "`: " + parsed.error());
    if (parsed->scheme() != "https")
        return fail("invalid value for `" + key + "`: the update archive must be served over https");
    return text;
}

Result<PlatformEntry> read_entry(const json& j, const std::string& where) {
    if (!j.is_object()) return fail(wrong_type(where, "a platform entry object", j));
    // Presence is checked here so that a missing field gets a message naming the platform, instead
    // of reaching string_at, which would throw.
    for (const char* key : {"url", "signature"})
        if (!j.contains(key)) return fail("missing field `" + std::string(key) + "` in platform `" + where + "`");
    auto url = archive_url(j, "url");
    if (!url) return fail(url.error());
    auto signature = string_at(j, "signature");
    if (!signature) return fail(signature.error());
    return PlatformEntry{std::move(*url), std::move(*signature)};
}

// The version may come under `version` or `name`, but not both. A leading v is dropped before
// parsing, so "v1.4.0" reads as 1.4.0.
Result<semver::Version> read_version(const json& j) {
    const bool has_version = j.contains("version"), has_name = j.contains("name");
    if (has_version && has_name) return fail("duplicate field `version`");
    if (!has_version && !has_name) return fail("missing field `version`");
    auto text = string_at(j, has_version ? "version" : "name");
    if (!text) return fail(text.error());
    return semver::parse(semver::without_leading_v(*text));
}

}  // namespace

Result<json> parse_body(std::string_view body) {
    std::string duplicate;
    // Holds one set per object still open, so keys.size() == 1 only inside the top-level object,
    // and nested objects may repeat keys freely. For example, {"a":1,"b":{"a":2},"a":3} gives
    // duplicate "a" from the third key, not the nested one. Only the first repeat is kept for the
    // message, and returning true keeps every parsed value.
    std::vector<std::set<std::string>> keys;  // per open object
    const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        if (event == json::parse_event_t::object_end) keys.pop_back();
        if (event == json::parse_event_t::key && keys.size() == 1 &&
            !keys.back().insert(parsed.get<std::string>()).second && duplicate.empty())
            duplicate = parsed.get<std::string>();
        return true;
    };
    auto j = json_limits::parse(body, json_limits::kMaxDocumentDepth, watch);
    // A JSON error takes precedence; the duplicate is reported only when the text itself parsed.
    if (j && !duplicate.empty()) return fail("duplicate field `" + duplicate + "`");
    return j;
}

Result<Manifest> read_manifest(const json& j) {
    if (!j.is_object())
        return fail("invalid type: " + std::string(j.type_name()) + ", expected a release manifest object");
    Manifest m;
    auto version = read_version(j);
    if (!version) return fail(version.error());
    m.version = std::move(*version);
    auto notes = optional_string(j, "notes");
    if (!notes) return fail(notes.error());
    m.notes = std::move(*notes);
    auto date = optional_string(j, "pub_date");
    if (!date) return fail(date.error());
    if (*date) {
        auto parsed = rfc3339::parse(**date);
        if (!parsed) return fail("invalid value for `pub_date`: " + parsed.error());
        m.pub_date = *parsed;
    }
    // A non-null platforms key selects the static form and returns early, so a top-level url or
    // signature is then never read.
    if (const auto it = j.find("platforms"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) return fail(wrong_type("platforms", "a map of platform entries", *it));
        // Emplacing first makes platforms present even for an empty object, so resolve_platform
        // treats it as static and reports that nothing was found.
        m.platforms.emplace();
        for (const auto& [key, value] : it->items()) {
            auto entry = read_entry(value, key);
            if (!entry) return fail(entry.error());
            m.platforms->emplace(key, std::move(*entry));
        }
        return m;
    }
    // Dynamic form: without platforms, url and signature must sit at the top level and become
    // chosen.
    if (!j.contains("url")) return fail("the `url` field was not set on the updater response");
    if (!j.contains("signature")) return fail("the `signature` field was not set on the updater response");
    auto url = archive_url(j, "url");
    if (!url) return fail(url.error());
    auto signature = string_at(j, "signature");
    if (!signature) return fail(signature.error());
    m.chosen = PlatformEntry{std::move(*url), std::move(*signature)};
    return m;
}

Result<PlatformEntry> resolve_platform(const Manifest& m, const Platform& p, bool explicit_target) {
    // read_manifest sets exactly one of platforms and chosen, so without platforms, chosen holds
    // the server's pick.
    if (!m.platforms) return *m.chosen;
    if (explicit_target) {
        const auto it = m.platforms->find(p.target);
        if (it == m.platforms->end())
            return fail("the platform `" + p.target + "` was not found in the response `platforms` object");
        return it->second;
    }
    // Example: target linux, arch x86_64 and kind app try "linux-x86_64-app" first, then
    // "linux-x86_64".
    const std::vector<std::string> candidates{p.target + "-" + p.arch + "-" + p.kind, p.target + "-" + p.arch};
    for (const auto& key : candidates)
        if (const auto it = m.platforms->find(key); it != m.platforms->end()) return it->second;
    std::string list = "[";
    // Gives ["linux-x86_64-app", "linux-x86_64"] for the message; a comma goes before every name
    // but the first.
    for (size_t i = 0; i < candidates.size(); ++i) list += (i ? ", \"" : "\"") + candidates[i] + "\"";
    return fail("None of the fallback platforms `" + list + "]` were found in the response `platforms` object");
}

}  // namespace quor::updater
