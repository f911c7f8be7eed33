/*
 * Fills the placeholders in each embedded page script, keeping injection order: the invoke key
 * goes in as given, and each desktop fact as the literal true or false.
 */
#include "bridge/page_scripts.hpp"

#include "support/text.hpp"

namespace quor::bridge {

std::vector<std::string> startup_scripts(std::string_view invoke_key, const DesktopFacts& facts) {
    std::vector<std::string> out;
    for (const auto& script : page_scripts()) {
        std::string source(script.text);
        text::replace_all(source, kInvokeKeyPlaceholder, invoke_key);
        text::replace_all(source, kCaptureExclusionPlaceholder, facts.capture_exclusion ? "true" : "false");
        text::replace_all(source, kBackdropBlurPlaceholder, facts.backdrop_blur ? "true" : "false");
        out.push_back(std::move(source));
    }
    return out;
}

}  // namespace quor::bridge
