#pragma once
#include <string>

namespace quor::bridge {

enum class Origin { Local, Remote };

// Who sent a call: established by the platform from the webview the message came from.
struct Caller {
    std::string window;
    std::string webview;
    Origin origin = Origin::Remote;
};

}  // namespace quor::bridge
