#pragma once
// The page security policy: parsed from the configured text, extended per page, rendered per response.
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"

namespace quor::assets {

inline constexpr std::string_view kScriptNoncePlaceholder = "__QUOR_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__QUOR_STYLE_NONCE__";

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

class Policy {
public:
    static Policy parse(std::string_view text);  // "a b c; d e"
    std::string render() const;

    Directive* find(std::string_view name);
    Directive& directive(std::string_view name);  // created when missing

    const std::vector<Directive>& directives() const { return directives_; }

private:
    std::vector<Directive> directives_;
};

// Rewrites an HTML page's nonce placeholders with fresh nonces and returns the policy that admits them and
// the page's inline hashes. `global_hashes` are script hashes that every page gets.
struct SecuredPage {
    std::string html;
    std::string policy;
};
SecuredPage secure_page(std::string_view html, std::string_view configured_policy,
                        const std::vector<InlineHash>& page_hashes, const std::vector<std::string>& global_hashes);

}  // namespace quor::assets
