#pragma once
// The start-of-page scripts every page receives before its own: bridge core, the page API, drag regions.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor::bridge {

struct PageScript {
    std::string_view name;
    std::string_view text;
};

// Embedded at build time, in injection order. Defined by the generated source.
std::span<const PageScript> page_scripts();

inline constexpr std::string_view kInvokeKeyPlaceholder = "__QUOR_INVOKE_KEY__";
inline constexpr std::string_view kCaptureExclusionPlaceholder = "__QUOR_CAPTURE_EXCLUSION__";
inline constexpr std::string_view kBackdropBlurPlaceholder = "__QUOR_BACKDROP_BLUR__";

// What the page is told about the desktop it runs on.
struct DesktopFacts {
    bool capture_exclusion = false;  // the window is kept out of screen capture
    bool backdrop_blur = false;      // the webview draws backdrop blurs in this window
};

// The scripts with this run's invoke key and the desktop's facts written in.
std::vector<std::string> startup_scripts(std::string_view invoke_key, const DesktopFacts& facts);

}  // namespace quor::bridge
