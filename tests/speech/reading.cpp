/*
 * Builds test readings: the script's words and sentences, the said list with each word's script
 * index, and the speak tool's audio and word events mapped back to said words, resampled to 16 kHz
 * by sox, with optional pink noise. A shell command that exits non-zero throws, and each call's
 * temporary directory is removed with it.
 */
#include "reading.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace quor::speech {

namespace {

// The samples are read in host byte order, and an odd trailing byte is left out by the halved
// count.
std::vector<std::int16_t> speech_read_raw(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class SpeechTempDir {
public:
    SpeechTempDir() {
        std::string name = (std::filesystem::temp_directory_path() / "quor-speech-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
        path = name;
    }
    // Removing the whole tree on destruction also cleans up after a command that throws.
    ~SpeechTempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

void speech_run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

std::vector<std::string> read_script(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> words;
    // Tokens split on whitespace keep their punctuation, which sentences_of relies on.
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<std::pair<int, int>> sentences_of(const std::vector<std::string>& words) {
    std::vector<std::pair<int, int>> out;
    int first = 0;
    for (int i = 0; i < static_cast<int>(words.size()); ++i) {
        const char last = words[static_cast<size_t>(i)].back();
        // For "Hi. Yes it is!" this gives (0, 0) and (1, 3); trailing words with no such ending
        // belong to no sentence.
        if (last == '.' || last == '?' || last == '!') {
            out.emplace_back(first, i);
            first = i + 1;
        }
    }
    return out;
}

std::vector<Said> read_through(const std::vector<std::string>& words) {
    std::vector<Said> said;
    for (size_t i = 0; i < words.size(); ++i) said.push_back({words[i], static_cast<int>(i)});
    return said;
}

std::vector<Said> read_with_changes(const std::vector<std::string>& words, const std::vector<int>& skipped,
                                    const std::vector<std::pair<int, std::string>>& adlibs) {
    std::vector<Said> said;
    const auto sentences = sentences_of(words);
    for (int s = 0; s < static_cast<int>(sentences.size()); ++s) {
        // Ad-libs come before the skip check, so they are said even when sentence s is skipped; an
        // ad-lib for an index past the last sentence is never said.
        for (const auto& [before, phrase] : adlibs) {
            if (before != s) continue;
            std::istringstream in(phrase);
            for (std::string word; in >> word;) said.push_back({word, -1});
        }
        if (std::find(skipped.begin(), skipped.end(), s) != skipped.end()) continue;
        for (int i = sentences[static_cast<size_t>(s)].first; i <= sentences[static_cast<size_t>(s)].second; ++i)
            said.push_back({words[static_cast<size_t>(i)], i});
    }
    return said;
}

Reading synthesize(const std::vector<Said>& said) {
    std::string text;
    std::vector<size_t> starts;  // character offset of each said word
    for (const auto& s : said) {
        if (!text.empty()) text += ' ';
        starts.push_back(text.size());
        text += s.text;
    }
    SpeechTempDir dir;
    std::ofstream(dir.path / "text.txt") << text;
    speech_run(std::string("'") + QUOR_SPEAK_TOOL + "' '" + (dir.path / "text.txt").string() + "' '" +
               (dir.path / "in.raw").string() + "' '" + (dir.path / "events.txt").string() + "'");
    std::ifstream events(dir.path / "events.txt");
    int rate = 0;
    // The first line is the voice's sample rate, which sox needs to read in.raw.
    events >> rate;
    std::vector<std::pair<int, int>> word_events;
    for (int position, ms; events >> position >> ms;) word_events.emplace_back(position, ms);

    Reading reading;
    // A word event names the character where the word starts (counted from 1); a word espeak-ng says in parts
    // keeps the time of its first.
    size_t previous = said.size();
    // upper_bound finds the first word starting after the event's zero-based offset, so the word
    // before it holds that character: with starts {0, 6}, position 7 gives offset 6 and index 1.
    // previous starts at said.size(), which is no real index, so the first event is kept.
    for (const auto& [position, ms] : word_events) {
        const auto at = std::upper_bound(starts.begin(), starts.end(), static_cast<size_t>(position - 1));
        if (at == starts.begin()) continue;
        const auto index = static_cast<size_t>(at - starts.begin() - 1);
        if (index == previous) continue;
        previous = index;
        reading.words.push_back({said[index].script_word, static_cast<double>(ms)});
    }

    // Without dither, so the same words give the same samples.
    speech_run("sox -D -t raw -r " + std::to_string(rate) + " -e signed -b 16 -c 1 '" + (dir.path / "in.raw").string() +
        "' -t raw -r 16000 -e signed -b 16 -c 1 '" + (dir.path / "out.raw").string() + "'");
    reading.samples = speech_read_raw(dir.path / "out.raw");
    return reading;
}

void add_noise(Reading& reading, double snr_db) {
    SpeechTempDir dir;
    // A second to spare, since the loops below index the noise by the speech's sample count; -R
    // asks sox for repeatable output.
    const double seconds = reading.duration_ms() / 1000.0 + 1;
    speech_run("sox -R -D -n -t raw -r 16000 -e signed -b 16 -c 1 '" + (dir.path / "noise.raw").string() + "' synth " +
        std::to_string(seconds) + " pinknoise vol 0.5");
    const auto noise = speech_read_raw(dir.path / "noise.raw");
    // The speech's level over its 20 ms frames that are more than silence.
    double speech = 0, count = 0, noise_power = 0;
    // 320 samples are 20 ms at 16 kHz. A frame counts when its mean square exceeds 1e4, an RMS of
    // 100, and a partial last frame is skipped.
    for (size_t frame = 0; frame + 320 <= reading.samples.size(); frame += 320) {
        double power = 0;
        for (size_t i = frame; i < frame + 320; ++i) power += double(reading.samples[i]) * reading.samples[i];
        power /= 320;
        if (power > 1e4) {
            speech += power;
            ++count;
        }
    }
    // With no such frame, max keeps the division defined; speech is then 0, and so is the gain.
    speech /= std::max(1.0, count);
    for (size_t i = 0; i < reading.samples.size(); ++i) noise_power += double(noise[i]) * noise[i];
    noise_power /= static_cast<double>(reading.samples.size());
    // The scaled noise then has mean power speech / 10^(snr_db / 10): at 10 dB, a tenth of the
    // speech's power.
    const double gain = std::sqrt(speech / noise_power / std::pow(10.0, snr_db / 10));
    for (size_t i = 0; i < reading.samples.size(); ++i) {
        const double mixed = reading.samples[i] + gain * noise[i];
        // Clamping keeps the sum within the int16 range before the cast.
        reading.samples[i] = static_cast<std::int16_t>(std::clamp(mixed, -32768.0, 32767.0));
    }
}

}  // namespace quor::speech
