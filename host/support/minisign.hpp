#pragma once
// Verification of minisign signatures, as the release tooling writes them, on libsodium.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace quor::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the data
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};  // over `signature` followed by `trusted_comment`
};

// Both read the Base64 of a whole minisign file (public key file, signature file).
Result<PublicKey> read_public_key(std::string_view base64_text);
Result<Signature> read_signature(std::string_view base64_text);

// Checks data in memory, so a download is proven before anything of it touches the disk.
Status verify(std::span<const std::uint8_t> data, const Signature& signature, const PublicKey& key);
// The key is read before the signature, so a bad key is reported first.
Status verify(std::span<const std::uint8_t> data, std::string_view signature_text, std::string_view public_key_text);

}  // namespace quor::minisign
