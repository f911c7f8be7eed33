#pragma once
// A trigram language model of the script itself, in the ARPA text format the decoder reads. Absolute discounting
// leaves every sentence some probability for skipped and ad-libbed words, through the backoff to unigrams.
#include <string>
#include <vector>

namespace quor::follow {

// `sentences`: the script's decoder words, sentence by sentence (empty sentences are ignored).
std::string script_language_model(const std::vector<std::vector<std::string>>& sentences);

}  // namespace quor::follow
