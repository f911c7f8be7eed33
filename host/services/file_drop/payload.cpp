/*
 * Builds the JSON for a dropped file: the name with either the read error or the bytes as standard
 * Base64.
 */
#include "services/file_drop/payload.hpp"

#include <sodium.h>

#include <string>

namespace quor::file_drop {

nlohmann::json dropped_file_payload(const platform::DroppedFile& file) {
    nlohmann::json payload{{"name", file.name}};
    if (!file.bytes) {
        payload["error"] = file.bytes.error();
        return payload;
    }
    const std::string& bytes = *file.bytes;
    // The encoded length counts a terminating zero: 5 bytes give 8 characters plus 1, which is
    // trimmed below, and empty bytes give "".
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    payload["data"] = std::move(text);
    return payload;
}

}  // namespace quor::file_drop
