/*
 * Counts unigrams, bigrams and trigrams over the script's sentences, each wrapped in <s> and </s>,
 * then writes an ARPA model from them. Unigrams are add-one smoothed; bigrams and trigrams lose a
 * fixed discount; and each history's backoff weight spreads the discounted mass over the followers
 * never seen after it. Output follows std::map order, so the same sentences always give the same
 * text.
 */
#include "services/follow/language_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace quor::follow {

namespace {

// With a discount of 0.5, a history seen 4 times with 2 distinct followers keeps 0.5 × 2 / 4 =
// 0.25 of its mass for backoff.
constexpr double kLmDiscount = 0.5;
constexpr const char* kLmStart = "<s>";
constexpr const char* kLmEnd = "</s>";

using LmUnigram = std::string;
using LmBigram = std::pair<std::string, std::string>;
using LmTrigram = std::tuple<std::string, std::string, std::string>;

struct LmCounts {
    std::map<LmUnigram, double> one;
    std::map<LmBigram, double> two;
    std::map<LmTrigram, double> three;
    std::map<std::string, std::pair<double, double>> after_one;  // history → (total count, distinct followers)
    std::map<LmBigram, std::pair<double, double>> after_two;
    double total = 0;
};

std::string lm_log(double p) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", std::log10(p));
    return text;
}

LmCounts lm_count(const std::vector<std::vector<std::string>>& sentences) {
    LmCounts c;
    for (const auto& sentence : sentences) {
        if (sentence.empty()) continue;
        std::vector<std::string> s{kLmStart};
        s.insert(s.end(), sentence.begin(), sentence.end());
        s.emplace_back(kLmEnd);
        for (size_t i = 0; i < s.size(); ++i) {
            if (i > 0) {  // <s> is never predicted
                ++c.one[s[i]];
                ++c.total;
            }
            // A bigram's distinct-follower count rises only when its count first reaches 1.
            if (i >= 1) {
                auto& [n, distinct] = c.after_one[s[i - 1]];
                ++n;
                if (++c.two[{s[i - 1], s[i]}] == 1) ++distinct;
            }
            if (i >= 2) {
                auto& [n, distinct] = c.after_two[{s[i - 2], s[i - 1]}];
                ++n;
                if (++c.three[{s[i - 2], s[i - 1], s[i]}] == 1) ++distinct;
            }
        }
    }
    // <s> is never predicted but must still have a 1-gram line, which carries the backoff weight
    // of every sentence start.
    c.one.try_emplace(kLmStart, 0);
    return c;
}

}  // namespace

std::string script_language_model(const std::vector<std::vector<std::string>>& sentences) {
    const LmCounts c = lm_count(sentences);
    const double vocabulary = static_cast<double>(c.one.size());
    std::map<LmUnigram, double> p1;
    for (const auto& [w, n] : c.one) p1[w] = (n + 1) / (c.total + vocabulary);

    // Bigram probabilities (discounted) and each history's backoff weight, normalised over the unseen followers.
    std::map<LmBigram, double> p2;
    std::map<std::string, double> bow1;
    // A bigram seen once after a history seen 4 times gets (1 − 0.5) / 4 = 0.125.
    for (const auto& [pair, n] : c.two) p2[pair] = (n - kLmDiscount) / c.after_one.at(pair.first).first;
    {
        std::map<std::string, double> seen_mass;
        // The unigram mass of the followers already seen after the history, which backoff must not
        // count again.
        for (const auto& [pair, _] : c.two) seen_mass[pair.first] += p1[pair.second];
        for (const auto& [history, counts] : c.after_one) {
            const double left = kLmDiscount * counts.second / counts.first;
            // The 1e-9 floor keeps the weight finite when the seen followers hold nearly all
            // unigram mass.
            bow1[history] = left / std::max(1e-9, 1 - seen_mass[history]);
        }
    }
    std::map<LmBigram, double> bow2;
    {
        std::map<LmBigram, double> seen_mass;
        for (const auto& [triple, _] : c.three) {
            const auto& [a, b, w] = triple;
            // Every (b, w) here was counted together with its trigram, so this lookup finds an
            // existing bigram.
            seen_mass[{a, b}] += p2[{b, w}];
        }
        for (const auto& [history, counts] : c.after_two) {
            const double left = kLmDiscount * counts.second / counts.first;
            bow2[history] = left / std::max(1e-9, 1 - seen_mass[history]);
        }
    }

    std::string out = "\\data\\\n";
    out += "ngram 1=" + std::to_string(c.one.size()) + "\n";
    out += "ngram 2=" + std::to_string(c.two.size()) + "\n";
    out += "ngram 3=" + std::to_string(c.three.size()) + "\n\n\\1-grams:\n";
    for (const auto& [w, p] : p1) {
        const auto bow = bow1.find(w);
        // −99 marks <s> as never predicted, while its backoff weight is still written.
        out += (w == kLmStart ? std::string("-99") : lm_log(p)) + " " + w;
        if (bow != bow1.end()) out += " " + lm_log(bow->second);
        out += "\n";
    }
    out += "\n\\2-grams:\n";
    for (const auto& [pair, p] : p2) {
        out += lm_log(p) + " " + pair.first + " " + pair.second;
        if (const auto bow = bow2.find(pair); bow != bow2.end()) out += " " + lm_log(bow->second);
        out += "\n";
    }
    out += "\n\\3-grams:\n";
    // Trigrams, the highest order, carry no backoff weight.
    for (const auto& [triple, n] : c.three) {
        const auto& [a, b, w] = triple;
        out += lm_log((n - kLmDiscount) / c.after_two.at({a, b}).first) + " " + a + " " + b + " " + w + "\n";
    }
    out += "\n\\end\\\n";
    return out;
}

}  // namespace quor::follow
