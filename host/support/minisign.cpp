/*
 * Reads minisign public key and signature files given as Base64 text and checks their Ed25519
 * signatures with libsodium. Both readers decode the outer Base64 and split the file into lines.
 * Each then decodes a fixed-size binary line that starts with a two-byte algorithm tag and an
 * eight-byte key id. verify compares key ids first and hashes the data with BLAKE2b-512 when the
 * signature is prehashed. It then checks the signature over the data or digest, and finally the
 * global signature over the signature bytes followed by the trusted comment.
 */
#include "support/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "support/base64.hpp"
#include "support/text.hpp"

namespace quor::minisign {

namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
// A key line is a two-byte algorithm tag, an eight-byte key id and a 32-byte key, 42 bytes in all;
// a signature line carries a 64-byte signature instead, making 74.
constexpr size_t kKeyLineBytes = 2 + 8 + 32;
constexpr size_t kSignatureLineBytes = 2 + 8 + 64;

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr const char* kKeyMismatch = "The signature was created with a different key than the one provided";
constexpr const char* kVerificationFailed = "The signature verification failed";

// The outer layer of both texts: Base64 of a whole minisign file, which must be UTF-8.
Result<std::string> decode_file(std::string_view text) {
    auto file = decode_base64(text);
    // Text that sanitize_utf8 would alter is refused, and the message repeats the caller's text.
    if (file && text::sanitize_utf8(*file) != *file)
        return fail("The text `" + std::string(text) +
                    "` cannot be decoded; use a valid Base64 string holding the contents of the signature file "
                    "written by the packaging tool");
    return file;
}

// The first `count` lines (fewer when the file is shorter); a carriage return before a line feed is dropped.
std::vector<std::string_view> first_lines(std::string_view file, size_t count) {
    std::vector<std::string_view> lines;
    // Stops after `count` lines, so anything later in the file is never looked at. A last line
    // without a line feed is still returned, and an empty file gives no lines.
    while (!file.empty() && lines.size() < count) {
        const size_t lf = file.find('\n');
        std::string_view line = file.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        file = lf == std::string_view::npos ? std::string_view() : file.substr(lf + 1);
    }
    return lines;
}

// A Base64 line inside a minisign file that must decode to exactly `size` bytes.
std::optional<std::string> decode_line(std::string_view line, size_t size) {
    auto bytes = decode_base64(line);
    if (!bytes || bytes->size() != size) return std::nullopt;
    return std::move(*bytes);
}

bool supported_algorithm(std::string_view bytes) {
    // Both tags are accepted; the second byte, 'd' or 'D', is what read_signature uses to decide
    // on prehashing.
    return bytes.starts_with("Ed") || bytes.starts_with("ED");
}

// Copies exactly N bytes. Every caller passes a view of a line whose decoded size has already been
// checked to be long enough.
template <size_t N>
void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to) {
    std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

bool verify_ed25519(const std::array<std::uint8_t, 64>& signature, std::span<const std::uint8_t> message,
                    const PublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view base64_text) {
    const auto file = decode_file(base64_text);
    if (!file) return fail(file.error());
    const auto lines = first_lines(*file, 2);
    // The first line is an untrusted comment and is skipped; only the second is decoded, and it
    // must be exactly 42 bytes.
    const auto bytes = lines.size() == 2 ? decode_line(lines[1], kKeyLineBytes) : std::nullopt;
    if (!bytes) return fail(kInvalidEncoding);
    if (!supported_algorithm(*bytes)) return fail(kUnsupportedAlgorithm);
    PublicKey key;
    // The key id sits at bytes 2 to 9 and the key at bytes 10 to 41.
    copy_bytes(std::string_view(*bytes).substr(2), key.key_id);
    copy_bytes(std::string_view(*bytes).substr(10), key.key);
    return key;
}

Result<Signature> read_signature(std::string_view base64_text) {
    const auto file = decode_file(base64_text);
    if (!file) return fail(file.error());
    const auto lines = first_lines(*file, 4);
    if (lines.size() < 4) return fail(kInvalidEncoding);
    const auto bytes = decode_line(lines[1], kSignatureLineBytes);
    // The third line must be the trusted comment and the fourth the 64-byte global signature. The
    // algorithm is checked only after every line decodes, so bad encoding is reported ahead of an
    // unknown algorithm.
    if (!bytes || !lines[2].starts_with(kTrustedCommentPrefix)) return fail(kInvalidEncoding);
    const auto global = decode_line(lines[3], 64);
    if (!global) return fail(kInvalidEncoding);
    if (!supported_algorithm(*bytes)) return fail(kUnsupportedAlgorithm);
    Signature sig;
    // 'ED' marks a signature over the BLAKE2b digest; 'Ed' signs the data itself.
    sig.prehashed = (*bytes)[1] == 'D';
    copy_bytes(std::string_view(*bytes).substr(2), sig.key_id);
    copy_bytes(std::string_view(*bytes).substr(10), sig.signature);
    // The view into the decoded file is copied into the string before the file goes out of scope.
    sig.trusted_comment = lines[2].substr(kTrustedCommentPrefix.size());
    copy_bytes(*global, sig.global_signature);
    return sig;
}

Status verify(std::span<const std::uint8_t> data, const Signature& sig, const PublicKey& key) {
    // Idempotent and thread-safe; it picks the fastest BLAKE2b implementation for this processor.
    static const bool sodium_ready = sodium_init() >= 0;
    // If libsodium cannot start, the result is the same failure text as a bad signature.
    if (!sodium_ready) return fail(kVerificationFailed);
    // Key ids are compared before any cryptography, which gives a distinct message when the wrong
    // key is supplied.
    if (sig.key_id != key.key_id) return fail(kKeyMismatch);
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    std::span<const std::uint8_t> message = data;
    if (sig.prehashed) {
        // crypto_generichash with the maximum output size yields the 64-byte BLAKE2b digest, which
        // then stands in for the data as the signed message.
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        message = digest;
    }
    if (!verify_ed25519(sig.signature, message, key)) return fail(kVerificationFailed);
    // The global signature binds the trusted comment to the signature, so a changed comment fails
    // here even when the data signature held.
    std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
    global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (!verify_ed25519(sig.global_signature, global_message, key)) return fail(kVerificationFailed);
    return {};
}

Status verify(std::span<const std::uint8_t> data, std::string_view signature_text, std::string_view public_key_text) {
    const auto key = read_public_key(public_key_text);
    if (!key) return fail(key.error());
    const auto sig = read_signature(signature_text);
    if (!sig) return fail(sig.error());
    return verify(data, *sig, *key);
}

}  // namespace quor::minisign
