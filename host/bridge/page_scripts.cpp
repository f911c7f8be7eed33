#include "bridge/page_scripts.hpp"

namespace quor::bridge {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

}  // namespace

std::vector<std::string> startup_scripts(std::string_view invoke_key, bool capture_exclusion) {
    std::vector<std::string> out;
    for (const auto& script : page_scripts()) {
        std::string text(script.text);
        replace_all(text, kInvokeKeyPlaceholder, invoke_key);
        replace_all(text, kCaptureExclusionPlaceholder, capture_exclusion ? "true" : "false");
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace quor::bridge
