#pragma once
// The pronunciations a session's decoder knows: the script's own words, looked up in the model's dictionary, with
// numbers and compounds spelled out; words that still have none are left out (the aligner steps over them).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace quor::follow {

struct Lexicon {
    // Per script word, the decoder's word for it; empty when it is left out (no pronunciation, or nothing to say).
    std::vector<std::string> tokens;
    // Decoder word → its pronunciations (phones separated by spaces), most likely first.
    std::map<std::string, std::vector<std::string>, std::less<>> pronunciations;
    std::size_t spoken = 0;  // words with something to say
    std::size_t known = 0;   // of those, the ones given a pronunciation

    double known_fraction() const { return spoken ? static_cast<double>(known) / static_cast<double>(spoken) : 0; }
};

// Reads only the entries the script needs out of `dictionary` (a CMU dictionary file).
Result<Lexicon> build_lexicon(const std::vector<std::string>& words, const std::filesystem::path& dictionary);

// The decoder's dictionary file for the lexicon: "word PH ON ES", variants as "word(2) ...".
std::string dictionary_text(const Lexicon& lexicon);

}  // namespace quor::follow
