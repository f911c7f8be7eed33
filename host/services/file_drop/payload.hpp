#pragma once
// What the page hears of a dropped file.
#include <nlohmann/json.hpp>

#include "platform/shell.hpp"

namespace quor::file_drop {

inline constexpr const char* kDroppedEvent = "file-drop://dropped";

// {"name", "data": Base64 of the bytes} or {"name", "error": the reason}. JSON strings carry text only, and the
// bytes may be anything (a zip, UTF-16), so they travel as Base64.
nlohmann::json dropped_file_payload(const platform::DroppedFile& file);

}  // namespace quor::file_drop
