/*
 * Tests the text side of script following. dictionary_key strips a written word to its dictionary
 * form. readings expands numbers, ordinals, percentages, money and hyphenated words into spoken
 * words. build_lexicon gives each token its pronunciations from a CMU-format dictionary file.
 * prepare_script enforces the limits on words, language and length. FollowTinyDictionary writes a
 * small dictionary to a temporary file for one test's lifetime, so every pronunciation checked
 * comes only from its entries. Expectations are exact tokens, counts and strings, including each
 * rejection text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "services/follow/lexicon.hpp"
#include "services/follow/script.hpp"
#include "services/follow/spoken.hpp"
#include "services/follow/texts.hpp"

namespace follow = quor::follow;

namespace {

// A few lines of a CMU dictionary, in its file format.
class FollowTinyDictionary {
public:
    FollowTinyDictionary() {
        // "the(2)" is the format's marker for a second pronunciation of "the". The other entries
        // are the words the number and ordinal readings below need.
        std::ofstream(path) << "the DH AH\nthe(2) DH IY\nfox F AA K S\nbrown B R AW N\nwell W EH L\n"
                               "known N OW N\nnineteen N AY N T IY N\neighty EY T IY\nfour F AO R\none W AH N\n"
                               "thousand TH AW Z AH N D\nnine N AY N\nhundred HH AH N D R AH D\nfirst F ER S T\n"
                               "twenty T W EH N T IY\npercent P ER S EH N T\nfifty F IH F T IY\n"
                               "point P OY N T\nthree TH R IY\ntwo T UW\ndon't D OW N T\nboss B AA S\n";
    }
    // Deletes the file when the test's dictionary object goes out of scope.
    ~FollowTinyDictionary() { std::filesystem::remove(path); }
    // A default member initialiser runs before the constructor body, so `path` is set by the time
    // the file is written.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "quor-follow-test.dict";
};

}  // namespace

TEST(FollowSpoken, DictionaryKeysAndReadings) {
    EXPECT_EQ(follow::dictionary_key("Hello,"), "hello");
    // The left and right quotes around the word are stripped. The right single quote inside it
    // becomes an ASCII apostrophe, giving "don't".
    EXPECT_EQ(follow::dictionary_key("\xE2\x80\x98" "Don\xE2\x80\x99t\xE2\x80\x99"), "don't");
    EXPECT_EQ(follow::dictionary_key("\xE2\x80\x9C" "Fox!\xE2\x80\x9D"), "fox");
    // A word made only of punctuation, such as a dash or an ellipsis, has an empty key.
    // Parentheses are stripped but % is kept.
    EXPECT_EQ(follow::dictionary_key("\xE2\x80\x94"), "");
    EXPECT_EQ(follow::dictionary_key("..."), "");
    EXPECT_EQ(follow::dictionary_key("(50%)"), "50%");

    using Words = std::vector<std::vector<std::string>>;
    // A key may have several readings in order, like 1984 as a year and as a full number. "1,00"
    // has badly grouped digits and "fox" is a plain word, so both give none. The 13-digit number
    // is read digit by digit.
    const struct {
        const char* key;
        Words expected;
    } cases[] = {
        {"1984", {{"nineteen", "eighty", "four"}, {"one", "thousand", "nine", "hundred", "eighty", "four"}}},
        {"1900", {{"nineteen", "hundred"}, {"one", "thousand", "nine", "hundred"}}},
        {"2005", {{"two", "thousand", "five"}}},
        {"2024", {{"twenty", "twenty", "four"}, {"two", "thousand", "twenty", "four"}}},
        {"1,000,000", {{"one", "million"}}},
        {"1,00", {}},
        {"007", {{"seven"}}},
        {"21st", {{"twenty", "first"}}},
        {"12th", {{"twelfth"}}},
        {"3.14", {{"three", "point", "one", "four"}}},
        {"50%", {{"fifty", "percent"}}},
        {"$5", {{"five", "dollars"}}},
        {"well-known", {{"well", "known"}}},
        {"covid-19", {{"covid", "nineteen"}}},
        {"fox", {}},
        {"1234567890123", {{"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "zero", "one",
                            "two", "three"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(follow::readings(c.key), c.expected) << c.key;
}

// Words missing from the dictionary get a pronunciation where they can be spelled out, or are left out.
TEST(FollowLexicon, MissingWordsAreSpelledOutOrLeftOut) {
    const FollowTinyDictionary dict;
    auto lexicon = follow::build_lexicon({"The", "fox,", "1984", "well-known", "boss's", "Zyxwv", "\xE2\x80\x94", "21st"},
                                 dict.path);
    ASSERT_TRUE(lexicon) << lexicon.error();
    // "Zyxwv" and the dash both end up as empty tokens, while every other word is keyed to its
    // dictionary form.
    EXPECT_EQ(lexicon->tokens,
              (std::vector<std::string>{"the", "fox", "1984", "well-known", "boss's", "", "", "21st"}));
    EXPECT_EQ(lexicon->spoken, 7u);  // the dash has nothing to say
    // Of the 7 spoken words, only "Zyxwv" has no pronunciation. "21st" and "boss's" count as known
    // through their parts.
    EXPECT_EQ(lexicon->known, 6u);
    // Both pronunciations, in the order the file lists them.
    EXPECT_EQ(lexicon->pronunciations.at("the"), (std::vector<std::string>{"DH AH", "DH IY"}));
    // One pronunciation per reading, in the order of readings, each joining the phones of its
    // words.
    EXPECT_EQ(lexicon->pronunciations.at("1984"),
              (std::vector<std::string>{"N AY N T IY N EY T IY F AO R",
                                        "W AH N TH AW Z AH N D N AY N HH AH N D R AH D EY T IY F AO R"}));
    EXPECT_EQ(lexicon->pronunciations.at("well-known"), (std::vector<std::string>{"W EH L N OW N"}));
    // The "IH Z" ending is not in the dictionary; it is added after the phones of "boss".
    EXPECT_EQ(lexicon->pronunciations.at("boss's"), (std::vector<std::string>{"B AA S IH Z"}));
    // The 33-character first line of 1984, its newline, and the next line's opening "1984": the
    // second pronunciation of 1984 follows straight after the first.
    EXPECT_EQ(follow::dictionary_text(*lexicon).substr(0, 38), "1984 N AY N T IY N EY T IY F AO R\n1984");
    EXPECT_EQ(follow::dictionary_text(*lexicon).find("the(2) DH IY\n") != std::string::npos, true);
}

TEST(FollowLexicon, ScriptLimits) {
    const FollowTinyDictionary dict;
    // Only the dictionary path exists, and preparation still succeeds, so here it reads nothing
    // from the other two paths.
    const follow::SpeechModel model{"/nonexistent", dict.path, "/nonexistent"};
    const auto english = follow::prepare_script({"The", "brown", "fox.", "The", "fox", "zyxwv"}, model);
    ASSERT_TRUE(english) << english.error();
    // Five of six words are known; "zyxwv" is the only miss.
    EXPECT_NEAR(english->known, 5.0 / 6.0, 1e-9);
    // The generated language model contains a trigram section.
    EXPECT_NE(english->vocabulary.language_model.find("\\3-grams:"), std::string::npos);

    // An empty list and a list with nothing to say both give kNoWords. One known word in four
    // gives kNeedsEnglish. 50,001 words gives kTooLong, while exactly 50,000 passes below.
    const struct {
        std::vector<std::string> words;
        std::string_view error;
    } rejected[] = {
        {{}, follow::kNoWords},
        {{"\xE2\x80\x94", "..."}, follow::kNoWords},
        {{"Der", "schnelle", "braune", "fox"}, follow::kNeedsEnglish},
        {std::vector<std::string>(50'001, "fox"), follow::kTooLong},
    };
    for (const auto& r : rejected) {
        auto script = follow::prepare_script(r.words, model);
        ASSERT_FALSE(script) << r.words.size();
        EXPECT_EQ(script.error(), r.error);
    }
    EXPECT_TRUE(follow::prepare_script(std::vector<std::string>(50'000, "fox"), model));
    // A dictionary path that does not exist is reported as kModelMissing.
    EXPECT_EQ(follow::prepare_script({"fox"}, {"/x", "/nonexistent/dict", "/x"}).error(), follow::kModelMissing);
}
