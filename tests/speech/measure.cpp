#include "measure.hpp"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace quor::speech {

namespace {

double speech_thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

double speech_percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

struct SpeechEvent {
    double ms;
    int word;
};

// The position at `ms`: the last event at or before it, -1 before any.
int speech_position_at(const std::vector<SpeechEvent>& events, double ms) {
    int word = -1;
    for (const auto& e : events) {
        if (e.ms > ms) break;
        word = e.word;
    }
    return word;
}

double speech_reached_at(const std::vector<SpeechEvent>& events, int word) {
    for (const auto& e : events)
        if (e.word >= word) return e.ms;
    return -1;
}

}  // namespace

Followed follow_reading(follow::Follower& follower, const Reading& reading) {
    constexpr size_t kChunk = 800;  // 50 ms, as the page sends them
    Followed result;
    std::vector<SpeechEvent> events;
    double cpu = 0;
    int last = -1;
    for (size_t at = 0; at < reading.samples.size(); at += kChunk) {
        const size_t count = std::min(kChunk, reading.samples.size() - at);
        const double cpu_start = speech_thread_cpu_ms();
        auto moves = follower.feed(std::span(reading.samples).subspan(at, count));
        // Its processor time rather than the clock's: other work on the machine doesn't count against it.
        const double took = speech_thread_cpu_ms() - cpu_start;
        cpu += took;
        if (!moves) break;
        const double ms = static_cast<double>(at + count) / 16.0 + took;
        for (const auto& move : *moves) {
            if (static_cast<int>(move.word) < last) ++result.backward_moves;
            last = static_cast<int>(move.word);
            events.push_back({ms, last});
        }
    }
    result.cpu_share = cpu / reading.duration_ms();

    // A spoken word is finished when the next one starts (the last one, at the end of the audio).
    std::vector<std::pair<double, int>> finished;  // (end ms, script word)
    for (size_t i = 0; i < reading.words.size(); ++i) {
        const double end = i + 1 < reading.words.size() ? reading.words[i + 1].start_ms : reading.duration_ms();
        if (reading.words[i].script_word >= 0) finished.emplace_back(end, reading.words[i].script_word);
    }
    std::vector<double> errors;
    if (!finished.empty())
        for (double ms = finished.front().first; ms <= finished.back().first; ms += 100) {
            int truth = -1;
            for (const auto& [end, word] : finished)
                if (end <= ms) truth = word;
            errors.push_back(std::abs(speech_position_at(events, ms) - truth));
        }
    double sum = 0;
    for (double e : errors) sum += e;
    result.mean_error = errors.empty() ? 0 : sum / static_cast<double>(errors.size());
    result.p90_error = speech_percentile(errors, 0.9);

    // Further than this is a jump in the reading (espeak-ng gives no event for some short words).
    constexpr int kJump = 3;
    std::vector<double> latencies;
    int previous = -1;
    for (const auto& word : reading.words) {
        if (word.script_word < 0) continue;
        const double reached = speech_reached_at(events, word.script_word);
        if (reached < 0) {
            ++result.missed_words;
        } else {
            latencies.push_back(std::max(0.0, reached - word.start_ms));
            if (previous >= 0 && word.script_word > previous + kJump)
                result.relock_ms = std::max(result.relock_ms, reached - word.start_ms);
        }
        previous = word.script_word;
    }
    result.latency_p50_ms = speech_percentile(latencies, 0.5);
    result.latency_p90_ms = speech_percentile(latencies, 0.9);
    return result;
}

}  // namespace quor::speech
