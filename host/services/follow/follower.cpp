/*
 * Passes each block of samples to the recogniser and routes every hypothesis it reports to the
 * aligner, final ones to end_utterance and partial ones to hear.
 */
#include "services/follow/follower.hpp"

namespace quor::follow {

Result<std::vector<Aligner::Move>> Follower::feed(std::span<const std::int16_t> samples) {
    std::vector<Aligner::Move> moves;
    auto ok = recogniser_->process(samples, [&](std::span<const std::string> words, bool final) {
        if (auto move = final ? aligner_.end_utterance(words) : aligner_.hear(words)) moves.push_back(*move);
    });
    if (!ok) return fail(ok.error());
    return moves;
}

}  // namespace quor::follow
