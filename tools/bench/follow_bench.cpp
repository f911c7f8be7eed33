// Test speech (espeak-ng and sox) followed by the host's own recogniser and aligner, with the script's own language
// model or with the model's general English one: `quor-bench-follow script|general` prints one JSON object with the
// figures of a clean reading, one with skipped sentences and ad-libs, and one under a noise bed at 12 dB SNR, and
// the resident memory the decoder added.
#include <cstdio>
#include <fstream>
#include <string>

#include "measure.hpp"
#include "services/follow/script.hpp"

namespace {

double resident_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quor;
    const std::string kind = argc > 1 ? argv[1] : "script";
    const auto words = speech::read_script(QUOR_SPEECH_SCRIPT);
    auto model = follow::SpeechModel::find(follow::SpeechModel::default_directory());
    if (!model) return std::fprintf(stderr, "%s\n", model.error().c_str()), 1;
    auto script = follow::prepare_script(words, *model);
    if (!script) return std::fprintf(stderr, "%s\n", script.error().c_str()), 1;

    auto clean = speech::synthesize(speech::read_through(words));
    const auto skips = speech::synthesize(speech::read_with_changes(
        words, {3, 8, 14}, {{5, "as you can see here"}, {11, "honestly"}, {17, "and by the way"}}));
    auto noisy = clean;
    speech::add_noise(noisy, 12);

    std::string out = "{";
    double peak = 0;
    const double before = resident_mb();
    using Fixture = std::pair<const char*, const speech::Reading*>;
    for (const auto& [name, reading] : {Fixture{"clean", &clean}, Fixture{"skip", &skips}, Fixture{"noise", &noisy}}) {
        auto recogniser =
            follow::Recogniser::open(*model, kind == "general" ? follow::Vocabulary{} : script->vocabulary);
        if (!recogniser) return std::fprintf(stderr, "%s\n", recogniser.error().c_str()), 1;
        follow::Follower follower(std::move(*recogniser), script->tokens);
        const auto f = speech::follow_reading(follower, *reading);
        peak = std::max(peak, resident_mb() - before);
        char row[512];
        std::snprintf(row, sizeof row,
                      "\"%s\":{\"meanError\":%.3f,\"p90Error\":%.1f,\"latencyP50\":%.0f,\"latencyP90\":%.0f,"
                      "\"relock\":%.0f,\"cpu\":%.4f},",
                      name, f.mean_error, f.p90_error, f.latency_p50_ms, f.latency_p90_ms, f.relock_ms, f.cpu_share);
        out += row;
    }
    std::printf("%s\"memoryMb\":%.1f}\n", out.c_str(), peak);
}
