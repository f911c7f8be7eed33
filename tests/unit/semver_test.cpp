/*
 * Tests semver::parse, to_string, the leading-v stripper and the comparison operators. Valid
 * versions must print back unchanged and invalid ones must fail with exact messages. A list in
 * rising order checks the whole ordering in both directions.
 */
#include "support/semver.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace quor;

namespace {

// Parses the text and marks a failure in the calling test, returning a default Version so the test
// can continue. v.error() is read only when parsing failed.
semver::Version version(const char* text) {
    auto v = semver::parse(text);
    EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error());
    return v.value_or(semver::Version{});
}

}  // namespace

TEST(SemVer, ReadsValidVersionsAndWritesThemBack) {
    const char* cases[] = {
        "0.0.0",
        "1.2.3",
        "10.20.30",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-0.3.7",
        "1.0.0-x.7.z.92",
        "1.0.0-x-y-z.--",
        "1.0.0-0A.is.legal",
        "1.0.0+20130313144700",
        "1.0.0+001.0000",  // leading zeros are allowed in build metadata
        "1.0.0-beta+exp.sha.5114f85",
        "1.0.0--+-",
        "18446744073709551615.0.0",
    };
    // Identifiers are kept as text, so build metadata keeps leading zeros, and
    // 18446744073709551615, the largest 64-bit unsigned value, still fits the major number.
    for (const char* text : cases) EXPECT_EQ(semver::to_string(version(text)), text);

    // Pre-release and build parts are split on dots and stored as strings in order; build's 07
    // keeps its zero.
    const auto v = version("1.2.3-rc.1+build.07");
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 2u);
    EXPECT_EQ(v.patch, 3u);
    EXPECT_EQ(v.pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v.build, (std::vector<std::string>{"build", "07"}));
}

// The offending character is quoted in full, so a multi-byte UTF-8 character appears whole. A
// major number one past the 64-bit limit is reported as too large rather than wrapping.
TEST(SemVer, RefusesInvalidVersionsWithAClearReason) {
    const struct {
        const char* in;
        const char* error;
    } cases[] = {
        {"", "empty version"},
        {"1", "the minor version number is missing"},
        {"1.2", "the patch version number is missing"},
        {"1.2.", "the patch version number is missing"},
        {"1..3", "unexpected character `.` in the minor version number"},
        {"v1.2.3", "unexpected character `v` in the major version number"},
        {" 1.2.3", "unexpected character ` ` in the major version number"},
        {"1.2.3 ", "unexpected character ` ` in the patch version number"},
        {"1.2.3.4", "unexpected character `.` in the patch version number"},
        {"1x.2.3", "unexpected character `x` in the major version number"},
        {"1.2\xC3\xA9.3", "unexpected character `\xC3\xA9` in the minor version number"},
        {"1.2.\xFF", "unexpected character `\xEF\xBF\xBD` in the patch version number"},
        {"01.2.3", "the major version number has a leading zero"},
        {"1.00.3", "the minor version number has a leading zero"},
        {"1.2.03", "the patch version number has a leading zero"},
        {"18446744073709551616.0.0", "the major version number is too large"},
        {"1.2.3-", "empty identifier in the pre-release part"},
        {"1.2.3-a..b", "empty identifier in the pre-release part"},
        {"1.2.3-a.", "empty identifier in the pre-release part"},
        {"1.2.3-a_b", "unexpected character `_` in the pre-release part"},
        {"1.2.3-01", "numeric identifier `01` in the pre-release part has a leading zero"},
        {"1.2.3-a.00", "numeric identifier `00` in the pre-release part has a leading zero"},
        {"1.2.3+", "empty identifier in the build metadata"},
        {"1.2.3-a+", "empty identifier in the build metadata"},
        {"1.2.3+a..b", "empty identifier in the build metadata"},
        {"1.2.3+a+b", "unexpected character `+` in the build metadata"},
        {"1.2.3+a b", "unexpected character ` ` in the build metadata"},
    };
    for (const auto& c : cases) {
        const auto v = semver::parse(c.in);
        ASSERT_FALSE(v) << c.in;
        EXPECT_EQ(v.error(), c.error) << c.in;
    }
}

// Strips every leading lower-case v, not just the first. An upper-case V stays, and a string of
// only v's becomes empty.
TEST(SemVer, LeadingVsGoBeforeReading) {
    EXPECT_EQ(semver::without_leading_v("v1.4.0"), "1.4.0");
    EXPECT_EQ(semver::without_leading_v("vv1.4.0"), "1.4.0");
    EXPECT_EQ(semver::without_leading_v("1.4.0"), "1.4.0");
    EXPECT_EQ(semver::without_leading_v("V1.4.0"), "V1.4.0");
    EXPECT_EQ(semver::without_leading_v("vvv"), "");
}

// Each version ranks strictly below every one after it.
TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
    // Numeric pre-release identifiers compare as numbers (2 < 10) and rank below alphanumeric
    // ones, which compare by bytes (Z < alpha). A pre-release ranks below its release. Build
    // metadata then breaks ties: rc.1+1 ranks above rc.1, +0 < +00 < +1, and the 23-digit number
    // still ranks below A.
    const char* rising[] = {
        "0.9.9",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-Z",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0-rc.1+1",
        "1.0.0",
        "1.0.0+0",
        "1.0.0+00",
        "1.0.0+1",
        "1.0.0+01",
        "1.0.0+2",
        "1.0.0+10",
        "1.0.0+10.a",
        "1.0.0+99999999999999999999999",
        "1.0.0+A",
        "1.0.0+a",
        "1.0.0+a.0",
        "1.0.0+b",
        "1.0.1",
        "1.2.0",
        "1.10.0",
        "2.0.0",
    };
    std::vector<semver::Version> versions;
    for (const char* text : rising) versions.push_back(version(text));
    // Each version must equal a fresh parse of its own text, and each pair is tested through <, >
    // and != separately, so every operator is exercised on its own.
    for (size_t i = 0; i < versions.size(); ++i) {
        EXPECT_EQ(versions[i], version(rising[i])) << rising[i];
        for (size_t j = i + 1; j < versions.size(); ++j) {
            EXPECT_LT(versions[i], versions[j]) << rising[i] << " < " << rising[j];
            EXPECT_GT(versions[j], versions[i]) << rising[j] << " > " << rising[i];
            EXPECT_NE(versions[i], versions[j]) << rising[i] << " != " << rising[j];
        }
    }
}

// Build metadata counts in the ordering, so 0.2.0+1 ranks above the running 0.2.0 and counts as
// newer. 0.2.0-beta.1 ranks below it yet still differs.
TEST(SemVer, UpdateRulesAgainstTheRunningVersion) {
    const auto running = version("0.2.0");
    const struct {
        const char* release;
        bool newer;
        bool differs;
    } cases[] = {
        {"0.3.0", true, true},   {"0.2.0", false, false}, {"0.2.0-beta.1", false, true},
        {"0.2.0+1", true, true}, {"0.1.9", false, true},  {"0.2.1-rc.1", true, true},
    };
    for (const auto& c : cases) {
        const auto release = version(c.release);
        EXPECT_EQ(release > running, c.newer) << c.release;
        EXPECT_EQ(release != running, c.differs) << c.release;
    }
}
