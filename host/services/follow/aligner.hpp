#pragma once
// Where in the script the presenter is, from the words the recogniser heard. Pure logic: no decoder, no clock.
//
// The newest heard words are matched, in order, against the script ahead of the position. Common words count for
// little, and the further ahead a match lies the more matched weight it needs, so ad-libbed or misheard words don't
// move the position while a skipped sentence still re-locks after a few words. When several words in a row find
// nothing near, the whole rest of the script is searched. The position only moves forward, except by seek().
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quor::follow {

class Aligner {
public:
    struct Move {
        std::size_t word;  // the script word last heard
        bool relock;       // found by a search wider than the next few words
        bool operator==(const Move&) const = default;
    };

    // Per script word, the recogniser's word for it; empty for a word it can't hear.
    explicit Aligner(const std::vector<std::string>& script);

    // The hypothesis of the utterance in progress, which replaces the previous one.
    std::optional<Move> hear(std::span<const std::string> utterance);
    // The utterance's last hypothesis: its words stay as the context of the next.
    std::optional<Move> end_utterance(std::span<const std::string> utterance);
    // The presenter moved the view: continue from `word` (the next word they read), searching around it.
    void seek(std::size_t word);

    std::optional<std::size_t> position() const { return position_; }

private:
    struct Candidate {
        std::size_t word;
        std::size_t heard;  // the fresh word it ends on
    };
    std::optional<Move> update(std::span<const std::string> utterance, bool final);
    std::optional<Candidate> best_candidate(std::span<const int> fresh, bool whole_script) const;
    struct Match {
        double score;
        std::size_t words;
    };
    Match match_ending_at(std::span<const int> fresh, std::size_t last, std::size_t word, std::size_t floor) const;
    int id_of(const std::string& word) const;

    std::vector<int> script_;                          // word ids; -1 where unheard
    std::vector<double> weight_;                       // per id
    std::vector<std::vector<std::size_t>> occurs_;     // per id, the script positions
    std::unordered_map<std::string, int> ids_;
    std::vector<int> heard_;                           // recent heard ids (finished utterances, then the current one)
    std::size_t heard_base_ = 0;                       // stream index of heard_[0]
    std::size_t settled_ = 0;                          // stream index after the last finished utterance
    std::size_t used_ = 0;                             // stream index after the last word that moved the position
    std::optional<std::size_t> position_;
    std::size_t floor_ = 0;  // lowest word a match may use: after the position, or around a seek
};

}  // namespace quor::follow
