// quor-speak TEXT_FILE SAMPLES_FILE EVENTS_FILE: says the text with espeak-ng's en-us voice and writes the samples
// (raw signed 16-bit mono, at the rate on the events file's first line) and, per word, the character where it
// starts (from 1) and the millisecond its sound starts. One text per process: the synthesiser keeps state from one
// text to the next, so only a fresh process gives the same samples for the same words every time.
#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct SpeakOutput {
    std::vector<short> samples;
    std::vector<std::pair<int, int>> words;
};

int speak_collect(short* wav, int count, espeak_EVENT* events) {
    auto* out = static_cast<SpeakOutput*>(events->user_data);
    if (wav) out->samples.insert(out->samples.end(), wav, wav + count);
    for (auto* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD) out->words.emplace_back(e->text_position, e->audio_position);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return std::fprintf(stderr, "usage: quor-speak TEXT_FILE SAMPLES_FILE EVENTS_FILE\n"), 2;
    std::ifstream in(argv[1]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0 || espeak_SetVoiceByName("en-us") != EE_OK) return std::fprintf(stderr, "no en-us voice\n"), 1;
    espeak_SetSynthCallback(speak_collect);
    SpeakOutput out;
    if (espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &out) != EE_OK)
        return std::fprintf(stderr, "espeak-ng failed\n"), 1;
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(out.samples.data()), static_cast<std::streamsize>(out.samples.size() * 2));
    std::ofstream events(argv[3]);
    events << rate << "\n";
    for (const auto& [position, ms] : out.words) events << position << " " << ms << "\n";
    espeak_Terminate();
}
