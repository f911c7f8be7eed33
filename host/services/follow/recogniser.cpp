#include "services/follow/recogniser.hpp"

#include <pocketsphinx.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <system_error>

#include "services/follow/texts.hpp"

namespace quor::follow {

namespace {

// An utterance ends at a pause, and at this length whatever the sound: digital silence never ends one, and the
// decoder's final passes over a long one would take seconds.
constexpr std::size_t kRecogniserMaxUtterance = 8 * kSampleRate;

// A private directory for the files the decoder reads at start, gone once it has read them.
class RecogniserScratch {
public:
    static Result<RecogniserScratch> make() {
        std::error_code error;
        auto base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
        std::string name = (base / "quorprompter-follow-XXXXXX").string();
        if (!mkdtemp(name.data())) return fail("cannot create a directory for the speech decoder's files");
        return RecogniserScratch(name);
    }
    RecogniserScratch(RecogniserScratch&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    RecogniserScratch& operator=(RecogniserScratch&&) = delete;
    ~RecogniserScratch() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

    Result<std::filesystem::path> write(const char* name, const std::string& text) const {
        const auto file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out << text;
        out.close();
        if (!out) return fail("cannot write the speech decoder's files");
        return file;
    }

private:
    explicit RecogniserScratch(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

std::vector<std::string> recogniser_words(const char* hypothesis) {
    std::vector<std::string> words;
    if (!hypothesis) return words;
    std::string_view rest(hypothesis);
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const size_t stop = std::min(rest.find(' '), rest.size());
        const auto word = rest.substr(0, stop);
        if (word.front() != '<' && word.front() != '[') words.emplace_back(word);  // silence and noise fillers
        rest.remove_prefix(stop);
    }
    return words;
}

}  // namespace

struct Recogniser::Decoder {
    ps_decoder_t* ps = nullptr;
    ~Decoder() {
        if (ps) ps_free(ps);
    }
};

std::filesystem::path SpeechModel::default_directory() {
    return "/usr/share/pocketsphinx/model/en-us";
}

Result<SpeechModel> SpeechModel::find(const std::filesystem::path& directory) {
    SpeechModel model{directory / "en-us", directory / "cmudict-en-us.dict", directory / "en-us.lm.bin"};
    std::error_code error;
    for (const auto& file : {model.acoustic / "mdef", model.acoustic / "means", model.dictionary})
        if (!std::filesystem::is_regular_file(file, error)) return fail(std::string(kModelMissing));
    return model;
}

Recogniser::Recogniser(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
Recogniser::~Recogniser() = default;

Result<std::unique_ptr<Recogniser>> Recogniser::open(const SpeechModel& model, const Vocabulary& vocabulary) {
    std::filesystem::path lm = model.general_lm, dictionary = model.dictionary;
    std::optional<RecogniserScratch> scratch;
    if (!vocabulary.language_model.empty()) {
        auto made = RecogniserScratch::make();
        if (!made) return fail(made.error());
        scratch.emplace(std::move(*made));
        auto lm_file = scratch->write("script.lm", vocabulary.language_model);
        if (!lm_file) return fail(lm_file.error());
        auto dict_file = scratch->write("script.dict", vocabulary.dictionary);
        if (!dict_file) return fail(dict_file.error());
        lm = *lm_file;
        dictionary = *dict_file;
    }
    const std::string hmm = model.acoustic.string(), lm_path = lm.string(), dict_path = dictionary.string();
    // Tuned for following rather than transcribing: a pause of 0.2 s ends an utterance (short decodes, fresh
    // context at each sentence); the language model weighs more, since the presenter mostly reads it; partial
    // results without lookahead, and no second passes, since only the words as they come are used. Dither keeps
    // digital silence from confusing the voice-activity detection, with a fixed seed so runs repeat.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm_path.c_str(), "-dict",
                                   dict_path.c_str(), "-logfn", "/dev/null", "-vad_postspeech", "20", "-lw", "10",
                                   "-pl_window", "0", "-fwdflat", "no", "-bestpath", "no", "-dither", "yes", "-seed",
                                   "1", nullptr);
    if (!config) return fail(std::string(kDecoderFailed));
    auto decoder = std::make_unique<Decoder>();
    decoder->ps = ps_init(config);
    cmd_ln_free_r(config);
    if (!decoder->ps || ps_start_utt(decoder->ps) < 0) return fail(std::string(kDecoderFailed));
    return std::unique_ptr<Recogniser>(new Recogniser(std::move(decoder)));
}

Status Recogniser::end_utterance(const Heard& heard) {
    ps_decoder_t* ps = decoder_->ps;
    if (ps_end_utt(ps) < 0) return fail(std::string(kDecoderFailed));
    std::int32_t score = 0;
    const auto words = recogniser_words(spoke_ ? ps_get_hyp(ps, &score) : nullptr);
    if (spoke_) heard(words, true);
    utterance_samples_ = 0;
    spoke_ = false;
    last_hypothesis_.clear();
    if (ps_start_utt(ps) < 0) return fail(std::string(kDecoderFailed));
    return {};
}

Status Recogniser::process(std::span<const std::int16_t> samples, const Heard& heard) {
    ps_decoder_t* ps = decoder_->ps;
    if (ps_process_raw(ps, samples.data(), samples.size(), FALSE, FALSE) < 0)
        return fail(std::string(kDecoderFailed));
    utterance_samples_ += samples.size();
    const bool speaking = ps_get_in_speech(ps) != 0;
    if ((spoke_ && !speaking) || utterance_samples_ >= kRecogniserMaxUtterance) return end_utterance(heard);
    spoke_ = spoke_ || speaking;
    if (!spoke_) return {};
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(ps, &score);
    if (hypothesis && last_hypothesis_ != hypothesis) {
        last_hypothesis_ = hypothesis;
        heard(recogniser_words(hypothesis), false);
    }
    return {};
}

}  // namespace quor::follow
