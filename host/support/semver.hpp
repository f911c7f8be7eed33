#pragma once
// Semantic Versioning 2.0.0 versions, read strictly, ordered the way the updater compares releases.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace quor::semver {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty when absent
    std::vector<std::string> build;        // likewise

    // Equal only when every part, build metadata included, is equal: the test for allowed downgrades.
    friend bool operator==(const Version&, const Version&) = default;
    // Major, minor, patch, then pre-release by SemVer precedence, then build metadata, which SemVer precedence
    // ignores: release servers bump only the build of a rebuilt release and expect it to count as newer.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

Result<Version> parse(std::string_view text);

// Release manifests may write "v1.4.0" (or "vv1.4.0"): every leading "v" goes before the version is read.
std::string_view without_leading_v(std::string_view text);

std::string to_string(const Version& version);

}  // namespace quor::semver
