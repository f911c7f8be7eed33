#pragma once
// How a written script word is said: its dictionary key, and the words a number or a compound is read as.
#include <string>
#include <string_view>
#include <vector>

namespace quor::follow {

// The key a word is looked up by: lower case, typographic apostrophes made plain, surrounding punctuation gone
// ("Hello," → "hello", "‘Don’t’" → "don't"). Empty for a word with nothing to say ("—", "...").
std::string dictionary_key(std::string_view word);

// Other ways to say a key that the dictionary may not hold, each a run of dictionary words, most likely first:
// numbers spelled out ("1984" → "nineteen eighty four" and "one thousand nine hundred eighty four"), ordinals,
// decimals, "50%", "$5", and the parts of a hyphenated compound. Empty when there is no other reading.
std::vector<std::vector<std::string>> readings(std::string_view key);

// "1234" → "one thousand two hundred thirty four" (at most 12 digits; beyond that digit by digit).
std::vector<std::string> cardinal_words(std::string_view digits);

}  // namespace quor::follow
