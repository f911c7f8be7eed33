#pragma once
// Which of the URLs the desktop hands over become a list of opened links.
#include <string>
#include <vector>

namespace quor::deep_link {

// The URLs that parse and have one of `schemes`, in order, each as the URL parser writes it out; the rest are
// dropped without a word.
std::vector<std::string> accepted_links(const std::vector<std::string>& urls, const std::vector<std::string>& schemes);

}  // namespace quor::deep_link
