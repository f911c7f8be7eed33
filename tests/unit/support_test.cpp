/*
 * Unit tests for four independent support helpers: percent-decoding that repairs invalid UTF-8,
 * random hex keys, a fixed-size task pool, and a JSON parser with a nesting bound. The
 * table-driven tests loop over their rows and stream the input into each failure message, so a
 * failing row names itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "support/json_limits.hpp"
#include "support/random.hpp"
#include "support/task_pool.hpp"
#include "support/text.hpp"

using namespace quor;

TEST(Text, PercentDecodingReplacesInvalidUtf8) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"styles%2Ecss", "styles.css"},
        {"a%20b", "a b"},
        {"caf%C3%A9", "caf\xC3\xA9"},
        {"%FF", "\xEF\xBF\xBD"},                                // not a lead byte
        {"%C3", "\xEF\xBF\xBD"},                                // truncated sequence
        {"%E2%82x", "\xEF\xBF\xBDx"},                           // one replacement for the maximal invalid subpart
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half
        {"100%", "100%"},                                       // malformed escapes stay literal
        {"%zz", "%zz"},
    };
    // Each row is decoded whole and compared byte for byte. The last two rows show that a percent
    // sign not followed by two hex digits is copied through unchanged.
    for (const auto& c : cases) EXPECT_EQ(text::percent_decode_utf8(c.in), c.out) << c.in;
}

TEST(Random, HexKeysDiffer) {
    std::set<std::string> keys;
    for (int i = 0; i < 100; ++i) keys.insert(random::hex(16));
    EXPECT_EQ(keys.size(), 100u);
    // Asking for 16 gives 32 characters, which is two hex digits per byte. A set of 100 entries
    // from 100 calls means no key was repeated.
    EXPECT_EQ(keys.begin()->size(), 32u);
}

TEST(TaskPool, RunsEveryTaskAndRefusesAfterShutdown) {
    std::atomic<int> ran = 0;
    TaskPool pool(3);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(pool.post([&] { ++ran; }));
    pool.shutdown();
    // The count is read right after shutdown with no other wait, so all 1000 queued tasks must
    // have run by the time shutdown returns.
    EXPECT_EQ(ran.load(), 1000);
    EXPECT_FALSE(pool.post([&] { ++ran; }));
    EXPECT_EQ(ran.load(), 1000);
}

// Values nested past the bound are refused while parsing, before anything recursive can touch them.
TEST(JsonLimits, NestingPastTheBoundIsRefused) {
    // nested(n) is n opening brackets followed by n closing ones; for example nested(2) is "[[]]",
    // at depth 2. An object holding nested(63) also reaches depth 64, because the object counts as
    // a level.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const struct {
        std::string text;
        std::size_t bound;
        bool accepted;
    } cases[] = {
        {nested(64), json_limits::kMaxDocumentDepth, true},
        {nested(65), json_limits::kMaxDocumentDepth, false},
        {R"({"a":)" + nested(63) + "}", json_limits::kMaxDocumentDepth, true},
        {R"({"a":)" + nested(64) + "}", json_limits::kMaxDocumentDepth, false},
        {nested(256), json_limits::kMaxBridgeDepth, true},
        {nested(257), json_limits::kMaxBridgeDepth, false},
        {std::string(1'000'000, '['), json_limits::kMaxBridgeDepth, false},
        {R"("[[[[")", 1, true},  // brackets in a string are text
        {"[1,", 64, false},
    };
    for (const auto& c : cases) {
        const auto parsed = json_limits::parse(c.text, c.bound);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.text.substr(0, 80);
        // "[1," is refused for being unfinished, not for being too deep, so only the other
        // refusals must carry the bound in their message.
        if (!parsed && c.text != "[1,") {
            EXPECT_EQ(parsed.error(), "JSON nested deeper than " + std::to_string(c.bound) + " levels");
        }
    }
}
