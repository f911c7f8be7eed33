#include "services/follow/aligner.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace quor::follow {

namespace {

// Words so common in any script that hearing one says little about where the presenter is.
constexpr std::array<std::string_view, 52> kAlignCommonWords = {
    "a",    "an",   "and",  "are",  "as",   "at",   "be",    "but",  "by",   "do",   "for",  "from", "had",
    "has",  "have", "he",   "her",  "his",  "i",    "if",    "in",   "is",   "it",   "its",  "it's", "me",
    "my",   "no",   "not",  "of",   "on",   "or",   "our",   "she",  "so",   "that", "the",  "their", "them",
    "then", "there", "they", "this", "to",  "up",   "was",   "we",   "were", "what", "with", "you",  "your"};

constexpr double kAlignCommonWeight = 0.3;
constexpr double kAlignFrequentWeight = 0.5;
constexpr double kAlignRareWeight = 1.5;
constexpr double kAlignUnmatchedCost = 0.05;  // a heard word between two matches that the script lacks there
constexpr double kAlignGapCost = 0.1;         // per script word passed over between two matches
constexpr std::size_t kAlignMaxGap = 3;       // script words a match may pass over
constexpr std::size_t kAlignFreshWords = 12;  // newest heard words looked at
constexpr std::size_t kAlignEndings = 3;      // the match must end on one of the newest heard words
constexpr std::size_t kAlignLostAfter = 6;    // heard words without a move before the whole script is searched
constexpr std::size_t kAlignWindow = 60;      // script words ahead searched while locked
constexpr std::size_t kAlignFarPlaces = 64;   // beyond that, only words the script says at most this often
constexpr std::size_t kAlignNear = 5;         // a move further than this past the next word is a re-lock
constexpr std::size_t kAlignSeekRadius = 12;  // words before a seek target that may still be matched
constexpr std::size_t kAlignKeptWords = 24;   // heard words kept as the context of later utterances

// The matched weight a move needs, by how far past the next word it lands.
double align_needed(std::size_t distance) {
    if (distance == 0) return kAlignCommonWeight;  // the very next word, whichever it is
    if (distance <= 1) return 0.9;
    if (distance <= 4) return 1.0;
    if (distance <= 20) return 1.8;
    if (distance <= kAlignWindow) return 2.0;
    return 3.2;
}

// However rare a word, one heard word alone moves the position by a word at most.
std::size_t align_run_needed(std::size_t distance) {
    if (distance <= 1) return 1;
    if (distance <= kAlignWindow) return 2;
    return 3;
}

}  // namespace

Aligner::Aligner(const std::vector<std::string>& script) {
    script_.reserve(script.size());
    std::vector<std::size_t> counts;
    for (const auto& word : script) {
        if (word.empty()) {
            script_.push_back(-1);
            continue;
        }
        const auto [it, added] = ids_.try_emplace(word, static_cast<int>(ids_.size()));
        if (added) {
            counts.push_back(0);
            occurs_.emplace_back();
            const bool common = std::find(kAlignCommonWords.begin(), kAlignCommonWords.end(), word) !=
                                kAlignCommonWords.end();
            weight_.push_back(common ? kAlignCommonWeight : 1.0);
        }
        ++counts[static_cast<std::size_t>(it->second)];
        occurs_[static_cast<std::size_t>(it->second)].push_back(script_.size());
        script_.push_back(it->second);
    }
    // A word the script says once pins the place down; whatever it repeats a lot ("data" in a talk on data)
    // counts for less.
    const std::size_t frequent = std::max<std::size_t>(4, script_.size() / 100);
    for (std::size_t id = 0; id < counts.size(); ++id) {
        if (counts[id] > frequent)
            weight_[id] = std::min(weight_[id], kAlignFrequentWeight);
        else if (counts[id] == 1 && weight_[id] == 1.0)
            weight_[id] = kAlignRareWeight;
    }
}

int Aligner::id_of(const std::string& word) const {
    const auto it = ids_.find(word);
    return it == ids_.end() ? -1 : it->second;
}

std::optional<Aligner::Move> Aligner::hear(std::span<const std::string> utterance) {
    return update(utterance, false);
}

std::optional<Aligner::Move> Aligner::end_utterance(std::span<const std::string> utterance) {
    return update(utterance, true);
}

void Aligner::seek(std::size_t word) {
    word = std::min(word, script_.size());
    position_ = word ? std::optional(word - 1) : std::nullopt;
    floor_ = word > kAlignSeekRadius ? word - kAlignSeekRadius : 0;
    used_ = heard_base_ + heard_.size();
}

// Matches the fresh words backwards from fresh[last] at script word `word`: each earlier heard word is looked for
// a little before the previous match; one that isn't there costs a little, and so does each script word passed over.
Aligner::Match Aligner::match_ending_at(std::span<const int> fresh, std::size_t last, std::size_t word,
                                        std::size_t floor) const {
    Match match{weight_[static_cast<std::size_t>(fresh[last])], 1};
    double& score = match.score;
    std::size_t at = word;
    for (std::size_t k = last; k-- > 0;) {
        const int id = fresh[k];
        bool found = false;
        if (id >= 0)
            for (std::size_t s = at; s-- > floor && at - 1 - s <= kAlignMaxGap;) {
                if (script_[s] != id) continue;
                score += weight_[static_cast<std::size_t>(id)] - kAlignGapCost * static_cast<double>(at - 1 - s);
                at = s;
                found = true;
                ++match.words;
                break;
            }
        if (!found) score -= kAlignUnmatchedCost;
    }
    return match;
}

std::optional<Aligner::Candidate> Aligner::best_candidate(std::span<const int> fresh, bool whole_script) const {
    const std::size_t next = position_ ? *position_ + 1 : 0;
    const std::size_t near_end = std::min(script_.size(), next + kAlignWindow);
    std::optional<Candidate> best;
    double best_rank = 0;
    const auto consider = [&](std::size_t last, std::size_t word) {
        const std::size_t distance = word >= next ? word - next : next - word;
        const Match match = match_ending_at(fresh, last, word, floor_);
        // (A sum of weights that should reach the threshold exactly may fall short of it by a rounding error.)
        if (match.score + 1e-9 < align_needed(distance) || match.words < align_run_needed(distance)) return;
        // Among sufficient matches the strongest wins; the nearer one when they are about equal.
        const double rank = match.score - 0.01 * static_cast<double>(distance);
        if (!best || rank > best_rank) {
            best = Candidate{word, last};
            best_rank = rank;
        }
    };
    for (std::size_t last = fresh.size() > kAlignEndings ? fresh.size() - kAlignEndings : 0; last < fresh.size();
         ++last) {
        if (fresh[last] < 0) continue;
        const auto& places = occurs_[static_cast<std::size_t>(fresh[last])];
        auto it = std::lower_bound(places.begin(), places.end(), floor_);
        for (; it != places.end() && *it < near_end; ++it) consider(last, *it);
        // Far off, a match ending on a word the script says everywhere would be found again on the next word.
        if (whole_script && places.size() <= kAlignFarPlaces)
            for (; it != places.end(); ++it) consider(last, *it);
    }
    return best;
}

std::optional<Aligner::Move> Aligner::update(std::span<const std::string> utterance, bool final) {
    heard_.resize(settled_ - heard_base_);
    for (const auto& word : utterance) heard_.push_back(id_of(word));
    const std::size_t end = heard_base_ + heard_.size();
    used_ = std::min(used_, end);  // the hypothesis may have been revised to fewer words

    std::optional<Move> move;
    const std::size_t from = std::max(used_, heard_base_);
    std::span<const int> fresh(heard_.data() + (from - heard_base_), end - from);
    if (fresh.size() > kAlignFreshWords) fresh = fresh.last(kAlignFreshWords);
    if (!fresh.empty() && !script_.empty()) {
        const std::size_t next = position_ ? *position_ + 1 : 0;
        if (const auto best = best_candidate(fresh, fresh.size() >= kAlignLostAfter)) {
            const bool jump = best->word > next + kAlignNear || best->word < next;
            move = Move{best->word, jump};
            position_ = best->word;
            floor_ = best->word + 1;
            used_ = end - fresh.size() + best->heard + 1;
        }
    }
    if (final) {
        settled_ = end;
        if (heard_.size() > kAlignKeptWords) {
            const std::size_t drop = heard_.size() - kAlignKeptWords;
            heard_.erase(heard_.begin(), heard_.begin() + static_cast<std::ptrdiff_t>(drop));
            heard_base_ += drop;
        }
    }
    return move;
}

}  // namespace quor::follow
