#pragma once
// The release manifest an update endpoint answers with, and the archive it names for this machine.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "support/rfc3339.hpp"
#include "support/semver.hpp"

namespace quor::updater {

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct Manifest {
    semver::Version version;
    std::optional<std::string> notes;
    std::optional<rfc3339::DateTime> pub_date;
    // Static form: an archive per platform key. Dynamic form: the server chose one already.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<PlatformEntry> chosen;
};

// Reads the body of a response: JSON nested at most 64 deep whose top-level object has no key twice. The error is
// the JSON reader's.
Result<nlohmann::json> parse_body(std::string_view body);

Result<Manifest> read_manifest(const nlohmann::json& j);

struct Platform {
    std::string target;  // "linux" unless the caller names another
    std::string arch;    // of this build
    std::string kind;    // installer kind
};

// The archive for this machine. An explicit target looks for exactly that key; the default looks for
// target-arch-kind, then target-arch.
Result<PlatformEntry> resolve_platform(const Manifest& manifest, const Platform& platform, bool explicit_target);

}  // namespace quor::updater
