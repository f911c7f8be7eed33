/*
 * Builds a session's Script from the raw words. It checks the length, builds the lexicon, and
 * rejects scripts with no speakable words or too few known ones. It then splits the kept tokens
 * into sentences at closing punctuation for the script's own language model.
 */
#include "services/follow/script.hpp"

#include "services/follow/language_model.hpp"
#include "services/follow/lexicon.hpp"
#include "services/follow/texts.hpp"

namespace quor::follow {

namespace {

// "end." "end?!" "end.”" and "end.)" close a sentence.
bool script_ends_sentence(std::string_view word) {
    // Closing quotes, brackets and any non-ASCII bytes are stripped first, so a UTF-8 curly quote
    // after the full stop still ends the sentence.
    while (!word.empty() && (word.back() == '"' || word.back() == ')' || word.back() == '\'' ||
                             static_cast<unsigned char>(word.back()) >= 0x80))
        word.remove_suffix(1);
    return !word.empty() && (word.back() == '.' || word.back() == '!' || word.back() == '?');
}

}  // namespace

Result<Script> prepare_script(const std::vector<std::string>& words, const SpeechModel& model) {
    if (words.size() > kMaxScriptWords) return fail(std::string(kTooLong));
    auto lexicon = build_lexicon(words, model.dictionary);
    // Any lexicon failure is reported as the model being missing.
    if (!lexicon) return fail(std::string(kModelMissing));
    if (lexicon->spoken == 0) return fail(std::string(kNoWords));
    if (lexicon->known_fraction() < kMinKnownFraction) return fail(std::string(kNeedsEnglish));

    std::vector<std::vector<std::string>> sentences(1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!lexicon->tokens[i].empty()) sentences.back().push_back(lexicon->tokens[i]);
        // A new sentence opens only after a non-empty one, so consecutive full stops never make
        // empty sentences.
        if (script_ends_sentence(words[i]) && !sentences.back().empty()) sentences.emplace_back();
    }
    Script script;
    script.vocabulary.language_model = script_language_model(sentences);
    script.vocabulary.dictionary = dictionary_text(*lexicon);
    script.known = lexicon->known_fraction();
    script.tokens = std::move(lexicon->tokens);
    return script;
}

}  // namespace quor::follow
