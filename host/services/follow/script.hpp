#pragma once
// What a following session is built from: the script's words made into the decoder's vocabulary, checked against
// the limits the page is told about.
#include <cstddef>
#include <string>
#include <vector>

#include "services/follow/recogniser.hpp"
#include "support/result.hpp"

namespace quor::follow {

inline constexpr std::size_t kMaxScriptWords = 50'000;
inline constexpr double kMinKnownFraction = 0.7;

struct Script {
    std::vector<std::string> tokens;  // per script word, the decoder's word; empty where it can't be heard
    Vocabulary vocabulary;
    double known = 0;  // fraction of the words that have something to say and were given a pronunciation
};

Result<Script> prepare_script(const std::vector<std::string>& words, const SpeechModel& model);

}  // namespace quor::follow
