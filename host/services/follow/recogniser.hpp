#pragma once
// One PocketSphinx decoder, fed 16 kHz mono samples as they come, reporting what it hears as it hears it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace quor::follow {

inline constexpr int kSampleRate = 16000;

// The English model Debian ships (pocketsphinx-en-us).
struct SpeechModel {
    std::filesystem::path acoustic;     // the acoustic model's directory
    std::filesystem::path dictionary;   // CMU pronunciation dictionary
    std::filesystem::path general_lm;   // the general English language model

    static std::filesystem::path default_directory();
    // The model under `directory`, or the text the page shows when it isn't installed there.
    static Result<SpeechModel> find(const std::filesystem::path& directory);
};

// What the decoder is to listen for: a language model and dictionary in the decoder's own text formats, or the
// model's general ones when both are empty.
struct Vocabulary {
    std::string language_model;  // ARPA text
    std::string dictionary;      // "word PH ON ES" lines
};

class Recogniser {
public:
    // (words, final): the current utterance's hypothesis whenever it changes, and its last one when it ends.
    using Heard = std::function<void(std::span<const std::string>, bool)>;

    static Result<std::unique_ptr<Recogniser>> open(const SpeechModel& model, const Vocabulary& vocabulary);
    ~Recogniser();
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    Status process(std::span<const std::int16_t> samples, const Heard& heard);

private:
    struct Decoder;
    explicit Recogniser(std::unique_ptr<Decoder> decoder);
    Status end_utterance(const Heard& heard);

    std::unique_ptr<Decoder> decoder_;
    std::size_t utterance_samples_ = 0;
    bool spoke_ = false;
    std::string last_hypothesis_;
};

}  // namespace quor::follow
