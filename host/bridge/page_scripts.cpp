#include "bridge/page_scripts.hpp"

namespace quor::bridge {

std::vector<std::string> startup_scripts(std::string_view invoke_key) {
    std::vector<std::string> out;
    for (const auto& script : page_scripts()) {
        std::string text(script.text);
        for (size_t pos = 0; (pos = text.find(kInvokeKeyPlaceholder, pos)) != std::string::npos;
             pos += invoke_key.size())
            text.replace(pos, kInvokeKeyPlaceholder.size(), invoke_key);
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace quor::bridge
