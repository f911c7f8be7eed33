/*
 * Turns the script's words into decoder words with pronunciations. build_lexicon keys each word,
 * gathers every distinct key plus the words of its alternative readings and possessive bases, and
 * reads only those entries in one pass over the dictionary. Each key then gets its direct entry,
 * or else one pronunciation per reading whose words are all found, or else its base plus a
 * possessive ending. Tokens left without one are cleared; dictionary_text writes the result back
 * in the dictionary's own line format.
 */
#include "services/follow/lexicon.hpp"

#include <fstream>
#include <set>
#include <sstream>
#include <unordered_set>

#include "services/follow/spoken.hpp"

namespace quor::follow {

namespace {

using LexiconEntries = std::map<std::string, std::vector<std::string>, std::less<>>;

// One pass over the dictionary file, keeping the entries of the words asked for (and their variants "word(2)").
Result<LexiconEntries> lexicon_read_entries(const std::filesystem::path& file,
                                            const std::unordered_set<std::string_view>& wanted) {
    // The whole file is read at once and split into string_views, so the many unwanted lines never
    // become strings.
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read the pronunciation dictionary " + file.string());
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string text = std::move(whole).str();
    LexiconEntries entries;
    std::string_view rest(text);
    while (!rest.empty()) {
        // A last line without a newline gives npos, clamped to the remaining size; the prefix
        // removal is clamped the same way.
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const size_t space = line.find(' ');
        // Blank lines and lines starting with a space are skipped.
        if (space == std::string_view::npos || space == 0) continue;
        std::string_view word = line.substr(0, space);
        // A variant such as "read(2)" is filed under "read"; a word starting with "(" is left
        // whole.
        if (word.back() == ')')
            if (const size_t open = word.rfind('('); open != std::string_view::npos && open > 0)
                word = word.substr(0, open);
        if (!wanted.contains(word)) continue;
        const size_t phones = line.find_first_not_of(' ', space);
        if (phones == std::string_view::npos) continue;
        std::string_view pronunciation = line.substr(phones);
        // Trailing carriage returns and spaces are trimmed, so CRLF files give the same phones.
        while (!pronunciation.empty() && (pronunciation.back() == '\r' || pronunciation.back() == ' '))
            pronunciation.remove_suffix(1);
        // Variants are appended in file order, keeping the file's first one first.
        entries[std::string(word)].emplace_back(pronunciation);
    }
    return entries;
}

// The ending of a possessive the dictionary lacks, after the last phone of its base word.
std::string_view lexicon_possessive_ending(std::string_view phones) {
    // With a single phone rfind gives npos, and npos + 1 wraps to 0, so the whole string is the
    // last phone.
    const auto last = phones.substr(phones.rfind(' ') + 1);
    for (std::string_view sibilant : {"S", "Z", "SH", "ZH", "CH", "JH"})
        if (last == sibilant) return " IH Z";
    for (std::string_view voiceless : {"P", "T", "K", "F", "TH"})
        if (last == voiceless) return " S";
    return " Z";
}

std::vector<std::string> lexicon_compose(const std::string& key, const LexiconEntries& entries) {
    // A direct entry keeps all its variants; a composed reading uses only the first variant of
    // each of its words.
    if (const auto it = entries.find(key); it != entries.end()) return it->second;
    std::vector<std::string> out;
    for (const auto& reading : readings(key)) {
        std::string phones;
        bool complete = true;
        for (const auto& word : reading) {
            const auto it = entries.find(word);
            if (it == entries.end()) {
                complete = false;
                break;
            }
            phones += (phones.empty() ? "" : " ") + it->second.front();
        }
        if (complete) out.push_back(std::move(phones));
    }
    // The possessive fallback runs only when no reading could be built, and gives one
    // pronunciation per variant of the base.
    if (out.empty() && key.ends_with("'s"))
        if (const auto it = entries.find(std::string_view(key).substr(0, key.size() - 2)); it != entries.end())
            for (const auto& phones : it->second) out.push_back(phones + std::string(lexicon_possessive_ending(phones)));
    return out;
}

}  // namespace

Result<Lexicon> build_lexicon(const std::vector<std::string>& words, const std::filesystem::path& dictionary) {
    Lexicon lexicon;
    lexicon.tokens.reserve(words.size());
    std::set<std::string, std::less<>> keys;
    std::set<std::string, std::less<>> spellings;  // the words of the other readings
    for (const auto& word : words) {
        // Every word gets a token, even an empty or repeated key, so tokens stays index-aligned
        // with words.
        lexicon.tokens.push_back(dictionary_key(word));
        const auto& key = lexicon.tokens.back();
        // Each distinct key's readings are gathered only once.
        if (key.empty() || !keys.insert(key).second) continue;
        for (const auto& reading : readings(key)) spellings.insert(reading.begin(), reading.end());
        if (key.ends_with("'s")) spellings.insert(key.substr(0, key.size() - 2));
    }
    // These string_views point into keys and spellings, which outlive the read.
    std::unordered_set<std::string_view> wanted(keys.begin(), keys.end());
    wanted.insert(spellings.begin(), spellings.end());
    auto entries = lexicon_read_entries(dictionary, wanted);
    if (!entries) return fail(entries.error());
    for (const auto& key : keys)
        if (auto phones = lexicon_compose(key, *entries); !phones.empty())
            lexicon.pronunciations.emplace(key, std::move(phones));
    // A token without a pronunciation is cleared here, so later steps treat it as unheard.
    for (auto& token : lexicon.tokens) {
        if (token.empty()) continue;
        ++lexicon.spoken;
        if (lexicon.pronunciations.contains(token))
            ++lexicon.known;
        else
            token.clear();
    }
    return lexicon;
}

std::string dictionary_text(const Lexicon& lexicon) {
    std::string text;
    for (const auto& [word, variants] : lexicon.pronunciations)
        for (size_t i = 0; i < variants.size(); ++i)
            text += word + (i ? "(" + std::to_string(i + 1) + ")" : "") + " " + variants[i] + "\n";
    return text;
}

}  // namespace quor::follow
