/*
 * Decodes standard Base64 through libsodium and, when that fails, works out a message saying where
 * the text goes wrong.
 */
#include "support/base64.hpp"

#include <sodium.h>

#include <cstdio>

namespace quor {

namespace {

constexpr std::string_view kBase64Symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// libsodium only says that decoding failed; this says where, for the text the caller sees.
std::string base64_error(std::string_view text) {
    // Checks run in order: first a bad symbol, then the length, then the padding. For example,
    // "QU=B" has only valid symbols and length 4, but a non-= follows the first =, so padding at
    // offset 2 is reported.
    if (const size_t bad = text.find_first_not_of(kBase64Symbols); bad != std::string_view::npos) {
        const auto byte = static_cast<unsigned char>(text[bad]);
        char symbol[16];
        std::snprintf(symbol, sizeof symbol, byte > 0x20 && byte < 0x7F ? "`%c`" : "0x%02X", byte);
        return "invalid Base64 symbol " + std::string(symbol) + " at offset " + std::to_string(bad);
    }
    if (text.size() % 4 != 0) return "invalid Base64 length " + std::to_string(text.size());
    const size_t pad = text.find('=');
    if (pad != std::string_view::npos &&
        (text.size() - pad > 2 || text.find_first_not_of('=', pad) != std::string_view::npos))
        return "invalid Base64 padding at offset " + std::to_string(pad);
    // With symbols, length and padding all fine, the fault is put on stray bits in the last symbol
    // before any padding.
    return "invalid last Base64 symbol at offset " + std::to_string(text.find_last_not_of('='));
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    // Every four symbols give at most three bytes; the extra three bytes are slack, and size gives
    // the real length afterwards.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    size_t size = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return fail(base64_error(text));
    bytes.resize(size);
    return bytes;
}

}  // namespace quor
