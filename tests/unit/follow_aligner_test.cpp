/*
 * Tests the follow aligner, which turns growing hypotheses of heard words into a forward position
 * in a script. Each case builds a fresh Aligner over a 117-word script: four short sentences, 80
 * unique filler tokens, then a closing sentence at words 112-116. It feeds each utterance as
 * prefixes through hear, with the full hypothesis going to end_utterance, and applies seeks
 * between utterances. Every reported move must be strictly ahead of the last one since the most
 * recent seek. The case then checks the final position and whether any move was a re-lock. A
 * second test times 2,000 hear calls against a 50,000-word script on which no lock can form.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "services/follow/aligner.hpp"

using quor::follow::Aligner;

namespace {

// Splits on whitespace only, so punctuation stays attached to its word. Empty text gives an empty
// list.
std::vector<std::string> aligner_words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Four short sentences, eighty words the presenter may skip, and a last sentence.
std::vector<std::string> aligner_script() {
    auto words = aligner_words(
        "the quick brown fox jumps over the lazy dog "          // 0-8
        "the dog sleeps in the sun all day "                     // 9-16
        "a farmer walks to the market with his cart "            // 17-25
        "the market sells apples and bread");                    // 26-31
    // Each filler token is unique and never spoken in the cases, so the last sentence sits 80
    // unmatched words beyond the fourth.
    for (int i = 0; i < 80; ++i) words.push_back("filler" + std::to_string(i));  // 32-111
    for (auto& w : aligner_words("the fox returns at night")) words.push_back(w);        // 112-116
    return words;
}

// `seek` is read only when `kind` is Seek, and `words` only when it is Speak.
struct AlignerStep {
    enum Kind { Speak, Seek } kind = Speak;
    std::string words;  // one utterance, heard word by word as the decoder's growing hypothesis
    std::size_t seek = 0;
};

AlignerStep aligner_speak(std::string words) {
    return {AlignerStep::Speak, std::move(words)};
}
AlignerStep aligner_seek(std::size_t word) {
    return {AlignerStep::Seek, {}, word};
}

}  // namespace

TEST(FollowAligner, Cases) {
    const struct {
        const char* name;
        std::vector<AlignerStep> said;
        std::optional<std::size_t> position;
        bool relocked;  // some move was a re-lock
    } cases[] = {
        {"steady reading", {aligner_speak("the quick brown fox jumps over the lazy dog")}, 8, false},
        {"steady reading across utterances", {aligner_speak("the quick brown fox"), aligner_speak("jumps over the lazy dog the dog")}, 10,
         false},
        {"a word the decoder missed is stepped over",
         {aligner_speak("the quick brown fox"), aligner_speak("over the lazy")}, 7, false},
        {"ad-libs hold the position",
         {aligner_speak("the quick brown fox"), aligner_speak("um so basically you know what I mean")}, 3, false},
        {"an ad-libbed script word far ahead holds the position",
         {aligner_speak("the quick brown fox"), aligner_speak("honestly the market")}, 3, false},
        {"nothing heard yet", {aligner_speak("um uh hmm")}, std::nullopt, false},
        {"a skipped sentence re-locks",
         {aligner_speak("the quick brown fox jumps over the lazy dog"), aligner_speak("a farmer walks to the market")}, 22, true},
        {"repeated common words move at most to the next word",
         {aligner_speak("the quick brown fox jumps over the lazy dog"), aligner_speak("the the the the and the")}, 9, false},
        {"a re-read sentence never moves back",
         {aligner_speak("the quick brown fox jumps over the lazy dog the dog sleeps in the sun all day"),
          aligner_speak("the dog sleeps in the sun")},
         16, false},
        {"after a re-read, reading on continues",
         {aligner_speak("the quick brown fox jumps over the lazy dog the dog sleeps in the sun all day"),
          aligner_speak("the dog sleeps in the sun"), aligner_speak("a farmer walks")},
         19, false},
        {"a lost lock is found again anywhere ahead",
         {aligner_speak("the quick brown fox"), aligner_speak("zzz yyy the fox returns at night")}, 116, true},
        {"far ahead needs a longer run than near",
         {aligner_speak("the quick brown fox"), aligner_speak("returns night")}, 3, false},
        {"seek forward, then read on", {aligner_seek(9), aligner_speak("the dog sleeps")}, 11, false},
        {"seek back, then read from there",
         {aligner_speak("the quick brown fox jumps over the lazy dog the dog"), aligner_seek(0), aligner_speak("the quick brown")}, 2, false},
        {"after a seek, words just before the target still match",
         {aligner_seek(20), aligner_speak("a farmer walks")}, 19, true},
    };
    const auto script = aligner_script();
    for (const auto& c : cases) {
        // A new aligner per case, so no position carries over from one case to the next.
        Aligner aligner(script);
        bool relocked = false;
        // Holds the last word reported since the start or the latest seek. It is cleared on a seek
        // because a seek may legitimately go backwards.
        std::optional<std::size_t> last;
        for (const auto& step : c.said) {
            if (step.kind == AlignerStep::Seek) {
                aligner.seek(step.seek);
                last.reset();
                continue;
            }
            const auto words = aligner_words(step.words);
            // "the quick brown" is fed as hear("the"), then hear("the quick"), then
            // end_utterance("the quick brown"). A one-word utterance goes straight to
            // end_utterance.
            for (std::size_t n = 1; n <= words.size(); ++n) {
                const std::span<const std::string> heard(words.data(), n);
                const auto move = n == words.size() ? aligner.end_utterance(heard) : aligner.hear(heard);
                // No move means the aligner held its place, so there is nothing to check.
                if (!move) continue;
                // Strictly greater, so reporting the same word twice also fails.
                EXPECT_TRUE(!last || move->word > *last) << c.name << ": moved back to " << move->word;
                last = move->word;
                relocked = relocked || move->relock;
            }
        }
        // For "steady reading across utterances": words 0-3 come first, then "jumps over the lazy
        // dog the dog" reaches 4 through 10, giving a final position of 10. nullopt means no lock
        // ever formed.
        EXPECT_EQ(aligner.position(), c.position) << c.name;
        EXPECT_EQ(relocked, c.relocked) << c.name;
    }
}

// A very long script costs little per heard word, even while the lock is lost.
TEST(FollowAligner, LongScriptStaysCheap) {
    std::vector<std::string> script;
    // Every third word (i % 3 == 1) is "the", so about 16,667 copies make it useless as an anchor.
    // The other words cycle through 997 tokens.
    for (int i = 0; i < 50'000; ++i) script.push_back(i % 3 != 1 ? "word" + std::to_string(i % 997) : "the");
    Aligner aligner(script);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> heard;
    for (int i = 0; i < 2'000; ++i) {
        // Even steps hear "nothing", which never occurs in the script. Odd steps hear "the".
        heard.push_back(i % 2 ? "the" : "nothing");
        (void)aligner.hear(heard);
        // Clearing once the list passes 20 words caps each hypothesis at 21 words.
        if (heard.size() > 20) heard.clear();
    }
    // No lock forms from "the" alone, so the position stays empty.
    EXPECT_EQ(aligner.position(), std::nullopt);
    // The two-second bound covers all 2,000 hear calls together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}
