/*
 * Builds the Content-Security-Policy for an embedded HTML page. Policy::parse splits the
 * configured text into directives at ';' and into sources at blanks or tabs. secure_page swaps
 * each nonce placeholder in the page for a fresh random number and adds 'self', those nonces and
 * the inline hashes to script-src or style-src. render then joins everything back into one header
 * value. Directives keep the order they first appeared in, and newly created ones go last.
 */
#include "assets/csp.hpp"

#include <algorithm>

#include "support/random.hpp"
#include "support/text.hpp"

namespace quor::assets {

namespace {

// Splits on runs of spaces and tabs only and drops empty pieces: "  a\tb  " gives {"a", "b"}.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Replaces each occurrence of the placeholder with its own nonce; returns the nonces in page order.
std::vector<std::string> replace_nonces(std::string& html, std::string_view placeholder) {
    std::vector<std::string> nonces;
    size_t pos = 0;
    while ((pos = html.find(placeholder, pos)) != std::string::npos) {
        std::string nonce = std::to_string(random::u64());
        html.replace(pos, placeholder.size(), nonce);
        // Continues past the inserted nonce, so the next search starts on text that has not been
        // rewritten yet.
        pos += nonce.size();
        nonces.push_back(std::move(nonce));
    }
    return nonces;
}

}  // namespace

Policy Policy::parse(std::string_view text) {
    Policy p;
    size_t start = 0;
    // Uses '<=' so the text after the last ';' is parsed too. An empty text or a trailing ';'
    // gives an empty segment, which is skipped. "a b; c" gives a: [b] and c: [].
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        auto parts = words(text.substr(start, end - start));
        if (!parts.empty()) {
            std::string name = std::move(parts.front());
            parts.erase(parts.begin());
            // A directive named twice keeps only the sources of its last occurrence, at the
            // position of its first.
            p.directive(name).sources = std::move(parts);
        }
        start = end + 1;
    }
    return p;
}

Directive* Policy::find(std::string_view name) {
    auto it = std::ranges::find(directives_, name, &Directive::name);
    return it == directives_.end() ? nullptr : &*it;
}

Directive& Policy::directive(std::string_view name) {
    if (auto* d = find(name)) return *d;
    return directives_.emplace_back(Directive{std::string(name), {}});
}

std::string Policy::render() const {
    std::string out;
    for (const auto& d : directives_) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) out += ' ' + s;
    }
    return out;
}

SecuredPage secure_page(std::string_view html_bytes, std::string_view configured_policy,
                        const std::vector<InlineHash>& page_hashes, const std::vector<std::string>& global_hashes) {
    SecuredPage page{text::sanitize_utf8(html_bytes), {}};
    Policy policy = Policy::parse(configured_policy);

    // Script hashes start from the global ones, so every page lists them before its own page
    // hashes.
    std::vector<std::string> script_hashes = global_hashes, style_hashes;
    for (const auto& h : page_hashes) (h.script ? script_hashes : style_hashes).emplace_back(h.source);

    const struct {
        std::string_view directive, placeholder;
        const std::vector<std::string>& hashes;
    } kinds[] = {{"script-src", kScriptNoncePlaceholder, script_hashes},
                 {"style-src", kStyleNoncePlaceholder, style_hashes}};
    for (const auto& kind : kinds) {
        const auto nonces = replace_nonces(page.html, kind.placeholder);
        // A kind with neither nonces nor hashes leaves the configured directive untouched and does
        // not create it.
        if (nonces.empty() && kind.hashes.empty()) continue;
        auto& sources = policy.directive(kind.directive).sources;
        // Added only when absent. A directive created here would otherwise admit nothing but the
        // nonces and hashes.
        if (std::ranges::find(sources, "'self'") == sources.end()) sources.emplace_back("'self'");
        for (const auto& n : nonces) sources.push_back("'nonce-" + n + "'");
        for (const auto& h : kind.hashes) sources.push_back(h);
    }
    page.policy = policy.render();
    return page;
}

}  // namespace quor::assets
