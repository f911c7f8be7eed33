/*
 * Tests follow::Sessions, which keeps one following session at a time, takes PCM chunks for it and
 * emits position and error events from a worker thread. It also tests the follow service's
 * commands as seen through the bridge. FollowEmitted gathers the events under a mutex and lets the
 * test thread block until a predicate on them holds. The first test walks the rejections for
 * starts and chunks, the replacement of one session by the next, stop, back-pressure and shutdown.
 * The second feeds synthesised speech and expects strictly rising positions ending at the last
 * word. The third checks ACL and argument-decoding errors word for word.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "bridge/bridge.hpp"
#include "fakes.hpp"
#include "reading.hpp"
#include "services/follow/recogniser.hpp"
#include "services/follow/sessions.hpp"
#include "services/follow/texts.hpp"
#include "services/services.hpp"

namespace follow = quor::follow;
namespace speech = quor::speech;
namespace test = quor::test;
namespace bridge = quor::bridge;
namespace services = quor::services;
namespace app = quor::app;
using nlohmann::json;
using quor::TaskPool;

namespace {

// What the worker emitted, for the test thread to wait on.
class FollowEmitted {
public:
    follow::Sessions::Emit sink() {
        // The sink captures `this`, so FollowEmitted must outlive the Sessions that use it. Each
        // test declares it before the sessions, so it is destroyed after them.
        return [this](std::string_view event, const json& payload) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::string(event), payload);
            // Notifying after the append, under the lock, makes a waiter in when() re-test its
            // predicate against the new list.
            changed_.notify_all();
        };
    }
    // Waits until `done(events)` holds (or a generous limit passes), then hands back the events.
    std::vector<std::pair<std::string, json>> when(
        const std::function<bool(const std::vector<std::pair<std::string, json>>&)>& done) {
        std::unique_lock lock(mutex_);
        // On timeout the events so far are returned, so the test's own assertions fail instead of
        // the run hanging.
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(events_); });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, json>> events_;
};

// Little-endian 16-bit samples: -2 is 0xFFFE and becomes the bytes 0xFE, 0xFF. Converting to
// unsigned first keeps the shift free of the sign.
std::string follow_pcm_of(std::span<const std::int16_t> samples) {
    std::string bytes;
    for (auto s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

// Nine words, so the last index is 8; "dog." keeps its full stop.
const std::vector<std::string> kFollowFoxWords = {"The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog."};

}  // namespace

TEST(FollowSessions, RejectionsAndOneSessionAtATime) {
    {
        // With no model, construction still succeeds; the missing model is reported by start.
        follow::Sessions missing("/nonexistent/model", [](std::string_view, const json&) {});
        EXPECT_EQ(missing.start(kFollowFoxWords).error(), follow::kModelMissing);
    }
    FollowEmitted emitted;
    follow::Sessions sessions(follow::SpeechModel::default_directory(), emitted.sink());
    EXPECT_EQ(sessions.start({}).error(), follow::kNoWords);

    const auto first = sessions.start(kFollowFoxWords);
    ASSERT_TRUE(first) << first.error();
    // Every word of the fox sentence is in the real model's dictionary.
    EXPECT_EQ(first->known, 1.0);
    // 3200 bytes is 1600 samples, which is 100 ms at 16 kHz.
    const std::string chunk(3200, '\0');  // 100 ms of digital silence
    // Only a 16 kHz rate with an even byte count is accepted. Lengths must lie from 320 bytes (160
    // samples, 10 ms) to 8000 bytes (250 ms), both ends included. 318 bytes is 159 samples, just
    // under the floor.
    const struct {
        std::uint64_t session, rate;
        std::string pcm;
        std::optional<std::string_view> error;
    } chunks[] = {
        {first->session, 16000, chunk, std::nullopt},
        {first->session + 1, 16000, chunk, follow::kNoSession},
        {first->session, 48000, chunk, follow::kBadFormat},
        {first->session, 0, chunk, follow::kBadFormat},
        {first->session, 16000, chunk + "x", follow::kBadFormat},
        {first->session, 16000, std::string(318, '\0'), follow::kBadLength},   // 9.9 ms
        {first->session, 16000, std::string(320, '\0'), std::nullopt},         // 10 ms
        {first->session, 16000, std::string(8000, '\0'), std::nullopt},        // 250 ms
        {first->session, 16000, std::string(8002, '\0'), follow::kBadLength},  // 250.1 ms
    };
    for (const auto& c : chunks) {
        const auto ok = sessions.audio(c.session, c.rate, c.pcm);
        // Maps the status to an optional error text, so a success compares equal to nullopt.
        EXPECT_EQ(ok ? std::nullopt : std::optional<std::string_view>(ok.error()), c.error) << c.pcm.size();
    }

    // A second session ends the first, which hears why.
    const auto second = sessions.start(kFollowFoxWords);
    ASSERT_TRUE(second);
    EXPECT_GT(second->session, first->session);
    const auto events = emitted.when([](const auto& e) { return !e.empty(); });
    // Exactly one event: the replacement notice to the first session, with no position events.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, follow::kErrorEvent);
    EXPECT_EQ(events[0].second, (json{{"session", first->session}, {"message", follow::kReplaced}}));
    // The replaced session's id is refused for both audio and seek.
    EXPECT_EQ(sessions.audio(first->session, 16000, chunk).error(), follow::kNoSession);
    EXPECT_EQ(sessions.seek(first->session, 0).error(), follow::kNoSession);

    // Chunks after stop are refused; stopping twice, or a session that never was, is fine.
    sessions.stop(second->session);
    EXPECT_EQ(sessions.audio(second->session, 16000, chunk).error(), follow::kNoSession);
    sessions.stop(second->session);
    sessions.stop(9999);

    // Ten seconds queued faster than the worker (still loading the model) takes them: a chunk past them is refused,
    // not dropped in silence, and the session is over. A worker that gets to some first lets a few more in.
    const auto third = sessions.start(kFollowFoxWords);
    ASSERT_TRUE(third);
    const std::string quarter(8000, '\0');  // 250 ms
    std::size_t accepted = 0;
    quor::Status flooded;
    while (accepted < 100 && (flooded = sessions.audio(third->session, 16000, quarter))) ++accepted;
    // If every chunk was accepted, `flooded` is a success, the comparison sees an empty string,
    // and the check fails.
    EXPECT_EQ(flooded ? std::string() : flooded.error(), follow::kFellBehind);
    EXPECT_GE(accepted, 40u);
    EXPECT_LT(accepted, 100u);
    // Once it has fallen behind, the session is gone, so even a short chunk is refused.
    EXPECT_EQ(sessions.audio(third->session, 16000, chunk).error(), follow::kNoSession);
    sessions.stop(third->session);
    sessions.shutdown();
    // After shutdown, a new start is refused.
    EXPECT_FALSE(sessions.start(kFollowFoxWords));
}

// Speech through the whole service core: positions arrive from the worker, forward only, for that session alone.
TEST(FollowSessions, SpeechMovesThePosition) {
    FollowEmitted emitted;
    follow::Sessions sessions(follow::SpeechModel::default_directory(), emitted.sink());
    const auto started = sessions.start(kFollowFoxWords);
    ASSERT_TRUE(started) << started.error();
    auto reading = speech::synthesize(speech::read_through(kFollowFoxWords));
    // 16,000 zero samples add one second of silence at 16 kHz.
    reading.samples.resize(reading.samples.size() + 16000);  // a second of silence after it
    // Chunks of 1600 samples (100 ms); the last one takes whatever remains.
    for (std::size_t at = 0; at < reading.samples.size(); at += 1600) {
        const auto count = std::min<std::size_t>(1600, reading.samples.size() - at);
        ASSERT_TRUE(sessions.audio(started->session, 16000, follow_pcm_of(std::span(reading.samples).subspan(at, count))));
    }
    // Waits until the latest event reports word 8, "dog.", or until the time limit passes.
    const auto events = emitted.when([](const auto& e) { return !e.empty() && e.back().second["word"] == 8; });
    ASSERT_FALSE(events.empty());
    int last = -1;
    for (const auto& [name, payload] : events) {
        EXPECT_EQ(name, follow::kPositionEvent);
        EXPECT_EQ(payload["session"], started->session);
        // Strictly rising, so a repeated or backward position fails.
        EXPECT_GT(payload["word"].get<int>(), last);
        last = payload["word"].get<int>();
    }
    EXPECT_EQ(last, 8);
}

// The commands as the page calls them: the document's capability only, and the exact rejection texts.
TEST(FollowService, CommandsThroughTheBridge) {
    test::InlineMainThread main;
    test::FakeDesktop desktop;
    TaskPool pool{2};
    // With InlineMainThread, posted work runs inside the call. The promise in `call` works whether
    // the reply comes before or after handle returns.
    bridge::Bridge bridge{bridge::main_window_capability(), main, desktop, pool};
    // The model directory does not exist, so follow.start fails with kModelMissing, yet the
    // command group still registers.
    auto service = services::follow("/nonexistent/model");
    ASSERT_TRUE(service.commands);
    bridge.add_group(service.commands->first, service.commands->second);
    ASSERT_TRUE(service.setup(nullptr, bridge));
    // Sends the request with the bridge's own invoke key, then blocks on the future until the
    // reply callback sets it.
    const auto call = [&](const std::string& cmd, json args, bridge::Origin origin = bridge::Origin::Local) {
        std::promise<std::pair<bool, json>> answer;
        bridge.handle({"main", "main", origin},
                      {{"cmd", cmd}, {"invokeKey", bridge.invoke_key()}, {"payload", std::move(args)}},
                      [&](bool ok, json payload) { answer.set_value({ok, std::move(payload)}); });
        return answer.get_future().get();
    };
    const std::string silence(3200, '\0');
    // 3200 bytes encode to 4268 Base64 characters plus the terminating NUL, which fits in 4400.
    char encoded[4400];
    sodium_bin2base64(encoded, sizeof encoded, reinterpret_cast<const unsigned char*>(silence.data()), silence.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    const struct {
        std::string cmd;
        json args;
        bridge::Origin origin;
        std::pair<bool, json> answer;
    } calls[] = {
        {"follow.start", {{"words", kFollowFoxWords}}, bridge::Origin::Local, {false, follow::kModelMissing}},
        {"follow.start", {{"words", kFollowFoxWords}}, bridge::Origin::Remote,
         {false, "Command follow.start not allowed by ACL"}},
        {"follow.audio", {{"session", 1}, {"rate", 16000}, {"samples", encoded}}, bridge::Origin::Local,
         {false, follow::kNoSession}},
        {"follow.audio", {{"session", 1}, {"rate", 16000}, {"samples", "a*=="}}, bridge::Origin::Local,
         {false, "invalid args `samples` for command `audio`: invalid Base64 symbol `*` at offset 1"}},
        {"follow.seek", {{"session", 1}, {"word", 3}}, bridge::Origin::Local, {false, follow::kNoSession}},
        {"follow.stop", {{"session", 1}}, bridge::Origin::Local, {true, nullptr}},
    };
    for (const auto& c : calls) EXPECT_EQ(call(c.cmd, c.args, c.origin), c.answer) << c.cmd << " " << c.args;
    // The service gets the app's exit event before the bridge, pool and desktop leave scope.
    service.on_event(app::AppEvent{app::AppEvent::Kind::Exit});
}
