// Speech made by espeak-ng, followed by the real recogniser and aligner with the script's own model.
#include <gtest/gtest.h>

#include "measure.hpp"
#include "services/follow/script.hpp"

namespace follow = quor::follow;
namespace speech = quor::speech;

namespace {

follow::Follower speech_test_follower(const std::vector<std::string>& words) {
    auto model = follow::SpeechModel::find(follow::SpeechModel::default_directory());
    EXPECT_TRUE(model) << model.error();
    auto script = follow::prepare_script(words, *model);
    EXPECT_TRUE(script) << script.error();
    auto recogniser = follow::Recogniser::open(*model, script->vocabulary);
    EXPECT_TRUE(recogniser) << recogniser.error();
    return follow::Follower(std::move(*recogniser), script->tokens);
}

void speech_test_print(const char* name, const speech::Followed& f) {
    std::printf("%s: mean error %.2f words, p90 %.0f, latency p50 %.0f ms p90 %.0f ms, relock %.0f ms, cpu %.1f %%, "
                "missed %d\n",
                name, f.mean_error, f.p90_error, f.latency_p50_ms, f.latency_p90_ms, f.relock_ms, f.cpu_share * 100,
                f.missed_words);
}

}  // namespace

TEST(FollowSpeech, CleanReading) {
    const auto words = speech::read_script(QUOR_SPEECH_SCRIPT);
    auto follower = speech_test_follower(words);
    const auto f = speech::follow_reading(follower, speech::synthesize(speech::read_through(words)));
    speech_test_print("clean", f);
    EXPECT_LE(f.mean_error, 1.0);
    // About 0.69 s at the 90th percentile on this synthetic voice (scripts/bench follow reports it): a bound that
    // catches a decoder or aligner gone slow without failing on the voice's hardest words.
    EXPECT_LE(f.latency_p90_ms, 900);
    EXPECT_EQ(f.backward_moves, 0);
}

TEST(FollowSpeech, SkippedSentencesAndAdlibs) {
    const auto words = speech::read_script(QUOR_SPEECH_SCRIPT);
    auto follower = speech_test_follower(words);
    const auto said = speech::read_with_changes(words, {3, 8, 14},
                                                {{5, "as you can see here"}, {11, "honestly"}, {17, "and by the way"}});
    const auto f = speech::follow_reading(follower, speech::synthesize(said));
    speech_test_print("skips", f);
    EXPECT_LE(f.relock_ms, 2500);
    EXPECT_EQ(f.backward_moves, 0);
}

TEST(FollowSpeech, NoiseAt12dB) {
    const auto words = speech::read_script(QUOR_SPEECH_SCRIPT);
    auto follower = speech_test_follower(words);
    auto reading = speech::synthesize(speech::read_through(words));
    speech::add_noise(reading, 12);
    const auto f = speech::follow_reading(follower, reading);
    speech_test_print("noise", f);
    EXPECT_LE(f.mean_error, 1.5);
}
