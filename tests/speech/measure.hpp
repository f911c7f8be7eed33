#pragma once
// Feeds a reading through a following session's recogniser and aligner in 50 ms chunks, as the page sends them,
// and compares where it said the presenter was with where they really were.
#include <vector>

#include "reading.hpp"
#include "services/follow/follower.hpp"

namespace quor::speech {

struct Followed {
    // |position - last word finished|, sampled every 100 ms of speech, once the first word is finished.
    double mean_error = 0;
    double p90_error = 0;
    // From a word's start until the position reaches (or passes) it, over the script words read.
    double latency_p50_ms = 0;
    double latency_p90_ms = 0;
    // From the first word after each jump in the reading until the position reaches it; the longest.
    double relock_ms = 0;
    double cpu_share = 0;  // decoder CPU time per second of audio
    int backward_moves = 0;
    int missed_words = 0;  // script words read that the position never reached
};

// A chunk's results count from the end of its audio plus the processor time the decoder took for it.
Followed follow_reading(follow::Follower& follower, const Reading& reading);

}  // namespace quor::speech
