// Minisign key and signature files, as the manifest and the build carry them (Base64 of the whole file), and a
// verification of a fixed message against a fixed key with whatever signature reads.
#include <sodium.h>

#include <string>

#include "fuzz_input.hpp"
#include "support/minisign.hpp"

namespace {

// tests/fixtures/minisign: the key that signed data.txt.
constexpr std::string_view kKeyFile =
    "untrusted comment: minisign public key 2CE3BA769CF53E7F\n"
    "RWR/PvWcdrrjLBX833ErKNIlAqxfcRc9KQXgX0eULOWIvKyExYKaywLV\n";
constexpr std::string_view kMessage = "Quor Prompter test archive\n";

std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string key = base64(kKeyFile);
    const std::string_view file = quor::fuzz::text(data, size);
    const std::string encoded = base64(file);
    (void)quor::minisign::read_public_key(encoded);
    // Text that is not Base64 at all takes the error-reporting path.
    (void)quor::minisign::read_signature(file);
    const auto message = std::span(reinterpret_cast<const std::uint8_t*>(kMessage.data()), kMessage.size());
    (void)quor::minisign::verify(message, encoded, key);
    return 0;
}
