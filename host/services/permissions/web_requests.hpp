#pragma once
// What the page itself may ask the webview for: the microphone (and the device list that names microphones), and
// only for our own document. Everything else a web page can ask for is refused.
#include <string_view>

#include "platform/shell.hpp"

namespace quor::services {

using platform::WebPermission;

bool allow_web_permission(WebPermission kind, std::string_view requesting_origin, std::string_view document_origin);

}  // namespace quor::services
