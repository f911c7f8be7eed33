#pragma once
// Test speech: a script read aloud by espeak-ng (quor-speak, a fresh process per text, so the same words always give
// the same samples), resampled to the recogniser's 16 kHz by sox, with the start time of every spoken word from
// espeak-ng's own word events.
#include <cstdint>
#include <string>
#include <vector>

namespace quor::speech {

struct Said {
    std::string text;
    int script_word = -1;  // index in the script; -1 for an ad-libbed word
};

struct SpokenWord {
    int script_word = -1;
    double start_ms = 0;
};

struct Reading {
    std::vector<std::int16_t> samples;  // 16 kHz mono
    std::vector<SpokenWord> words;      // in spoken order
    double duration_ms() const { return static_cast<double>(samples.size()) / 16.0; }
};

std::vector<std::string> read_script(const std::string& file);
// The script's sentences, as [first, last] word indices.
std::vector<std::pair<int, int>> sentences_of(const std::vector<std::string>& words);

// Every word in order.
std::vector<Said> read_through(const std::vector<std::string>& words);
// Leaves out the given sentences and says `adlibs` (word-separated phrases) before the given sentences.
std::vector<Said> read_with_changes(const std::vector<std::string>& words, const std::vector<int>& skipped,
                                    const std::vector<std::pair<int, std::string>>& adlibs);

Reading synthesize(const std::vector<Said>& said);
// Pink noise at `snr_db` below the speech's level while it speaks.
void add_noise(Reading& reading, double snr_db);

}  // namespace quor::speech
