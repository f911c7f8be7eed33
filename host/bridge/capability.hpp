#pragma once
// The fixed set of commands a page may call, per window label and origin kind.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/caller.hpp"

namespace quor::bridge {

// A window-label pattern: '*' matches any run of characters, '?' one character.
class LabelPattern {
public:
    explicit LabelPattern(std::string pattern) : pattern_(std::move(pattern)) {}
    bool matches(std::string_view label) const;

private:
    std::string pattern_;
};

struct Permission {
    LabelPattern window;
    Origin origin;
};

class Capability {
public:
    void allow(std::string command, Permission permission);
    bool allows(std::string_view command, const Caller& caller) const;
    std::vector<std::string> commands_in(std::string_view group) const;

private:
    std::map<std::string, std::vector<Permission>, std::less<>> entries_;
};

// What the document in the window "main" may call.
Capability main_window_capability();

}  // namespace quor::bridge
