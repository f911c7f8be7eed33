/*
 * Filters the URLs the desktop hands over down to those that parse and use a claimed scheme,
 * comparing schemes without regard to ASCII case.
 */
#include "services/deep_link/intake.hpp"

#include <algorithm>

#include "support/url.hpp"

namespace quor::deep_link {

namespace {

bool same_scheme(const std::string& a, const std::string& b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

std::vector<std::string> accepted_links(const std::vector<std::string>& urls, const std::vector<std::string>& schemes) {
    std::vector<std::string> out;
    for (const auto& text : urls) {
        auto parsed = url::parse(text);
        if (!parsed) continue;
        if (std::ranges::none_of(schemes, [&](const std::string& s) { return same_scheme(s, parsed->scheme()); }))
            continue;
        // The parser's href, not the input text, is kept, so each accepted link is passed on in
        // its normalised form.
        out.push_back(parsed->href());
    }
    return out;
}

}  // namespace quor::deep_link
