/*
 * Checks the minisign reader and verifier against signature and key files loaded from fixtures,
 * always handing them over Base64-encoded. The helpers split a file into lines, replace one line
 * or the two algorithm bytes at the start of a decoded line, and encode the result again. Each
 * failure case is therefore a small edit of a valid file. The fixture constants are loaded once,
 * at static initialisation, and every test reads only from them.
 */
#include "support/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>
#include <vector>

#include "minisign_fixture.hpp"

using namespace quor;

namespace {

using test::base64;

// Short alias so the case tables stay readable; the shared helper fails the test, naming the file,
// when the file reads as empty.
std::string fixture(const std::string& name) {
    return test::minisign_fixture(name);
}

// Decodes the original Base64 alphabet with no ignored characters. The buffer starts at the
// input's length, which is never smaller than the decoded size, and is then cut to the byte count
// libsodium reports.
std::string unbase64(std::string_view text) {
    std::string out(text.size(), '\0');
    size_t size = 0;
    EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                                nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    out.resize(size);
    return out;
}

// Splits on '\n' only, so a CRLF file keeps '\r' at the end of each line; a final newline adds no
// empty line at the end.
std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Puts the ending after every line, the last included, so a file that ended in a newline comes
// back unchanged; passing "\r\n" rewrites the whole file with CRLF endings.
std::string join_lines(const std::vector<std::string>& lines, const char* ending = "\n") {
    std::string out;
    for (const auto& line : lines) out += line + ending;
    return out;
}

// Replaces one line and joins the lines again with '\n'; at() throws std::out_of_range for an
// index past the last line, and index 2 of a signature file is its trusted comment.
std::string with_line(const std::string& file, size_t index, const std::string& line) {
    auto lines = lines_of(file);
    lines.at(index) = line;
    return join_lines(lines);
}

// The signature file with its algorithm bytes replaced.
std::string with_algorithm(const std::string& file, const char* algorithm) {
    // The line at index 1 is the Base64 blob; the first two of its decoded bytes are overwritten
    // with the two characters given, and the blob is encoded again in place.
    std::string bytes = unbase64(lines_of(file).at(1));
    bytes.replace(0, 2, algorithm);
    return with_line(file, 1, base64(bytes));
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Three signatures over the same data.txt: prehashed, legacy, and one with an empty trusted
// comment; all of them verify against kKey.
const std::string kPrehashed = fixture("data.txt.minisig");
const std::string kLegacy = fixture("data.txt.legacy.minisig");
const std::string kEmptyComment = fixture("data.txt.empty-comment.minisig");
const std::string kKey = fixture("key.pub");
const std::string kData = fixture("data.txt");

}  // namespace

// read_signature reports the algorithm as the prehashed flag and keeps the comment's text without
// its prefix; the signature's key id must equal the public key's.
TEST(Minisign, ReadsBothAlgorithmsAndTheTrustedComment) {
    const auto prehashed = minisign::read_signature(base64(kPrehashed));
    const auto legacy = minisign::read_signature(base64(kLegacy));
    const auto empty = minisign::read_signature(base64(kEmptyComment));
    ASSERT_TRUE(prehashed && legacy && empty);
    EXPECT_TRUE(prehashed->prehashed);
    EXPECT_FALSE(legacy->prehashed);
    EXPECT_EQ(prehashed->trusted_comment, "quorprompter test release");
    EXPECT_EQ(empty->trusted_comment, "");
    const auto key = minisign::read_public_key(base64(kKey));
    ASSERT_TRUE(key);
    EXPECT_EQ(prehashed->key_id, key->key_id);
}

TEST(Minisign, VerifiesRealSignatures) {
    // Each signature is verified as loaded, then again with both the signature and key files
    // rewritten with CRLF endings; the trace names the case by its trusted comment line.
    for (const auto* signature : {&kPrehashed, &kLegacy, &kEmptyComment}) {
        const auto lines = lines_of(*signature);
        SCOPED_TRACE(lines.at(2));
        EXPECT_TRUE(minisign::verify(bytes_of(kData), base64(*signature), base64(kKey)));
        const auto crlf = minisign::verify(bytes_of(kData), base64(join_lines(lines, "\r\n")),
                                           base64(join_lines(lines_of(kKey), "\r\n")));
        EXPECT_TRUE(crlf) << crlf.error();
    }
}

// Every case must fail with its exact message: a key id mismatch, Base64 errors naming the symbol
// and offset, structural faults as the generic invalid-encoding text, and unknown algorithms as
// unsupported.
TEST(Minisign, EachFailureHasItsText) {
    const std::string invalid = "Invalid encoding in minisign data";
    const std::string unsupported = "This signature algorithm is not supported by this implementation";
    const std::string failed = "The signature verification failed";
    std::string flipped = kData;
    // Flipping the low bit of one byte changes the data but not its length.
    flipped[3] ^= 0x01;
    const auto lines = lines_of(kPrehashed);
    const std::string& signature_line = lines.at(1);
    // In the whitespace cases the offset equals this string's length, because the stray character
    // comes right after the last Base64 symbol.
    const std::string base64_signature = base64(kPrehashed);
    const std::string base64_key = base64(kKey);
    const struct {
        const char* what;
        std::string data;
        std::string signature;
        std::string key;
        std::string error;
    } cases[] = {
        {"key of another pair", kData, base64_signature, base64(fixture("other.pub")),
         "The signature was created with a different key than the one provided"},
        {"one data byte flipped (prehashed)", flipped, base64_signature, base64_key, failed},
        {"one data byte flipped (legacy)", flipped, base64(kLegacy), base64_key, failed},
        {"trusted comment edited", kData,
         base64(with_line(kPrehashed, 2, "trusted comment: quorprompter test releasf")), base64_key, failed},
        {"trusted comment emptied", kData, base64(with_line(kPrehashed, 2, "trusted comment: ")), base64_key, failed},
        {"line feed after the Base64", kData, base64_signature + "\n", base64_key,
         "invalid Base64 symbol 0x0A at offset " + std::to_string(base64_signature.size())},
        {"spaces after the Base64", kData, base64_signature + "  ", base64_key,
         "invalid Base64 symbol 0x20 at offset " + std::to_string(base64_signature.size())},
        {"symbol outside the alphabet", kData, "-" + base64_signature.substr(1), base64_key,
         "invalid Base64 symbol `-` at offset 0"},
        {"padding missing", kData, base64_signature.substr(0, base64_signature.find('=')), base64_key,
         "invalid Base64 length " + std::to_string(base64_signature.find('='))},
        {"stray bits before the padding", kData, "QR==", base64_key, "invalid last Base64 symbol at offset 1"},
        {"not UTF-8", kData, "//4=", base64_key,
         "The text `//4=` cannot be decoded; use a valid Base64 string holding the contents of the signature file "
         "written by the packaging tool"},
        {"key file with a line feed after its Base64", kData, "", base64_key + "\n",
         "invalid Base64 symbol 0x0A at offset 152"},
        {"key line too short", kData, base64_signature, base64(with_line(kKey, 1, "RWR/PvWcdrrjLA==")), invalid},
        {"key file of one line", kData, base64_signature, base64(lines_of(kKey).at(0)), invalid},
        {"key algorithm", kData, base64_signature, base64(with_algorithm(kKey, "Ex")), unsupported},
        {"three lines", kData, base64(join_lines({lines.at(0), lines.at(1), lines.at(2)})), base64_key, invalid},
        {"space after the signature line", kData, base64(with_line(kPrehashed, 1, signature_line + " ")), base64_key,
         invalid},
        {"signature line without padding", kData,
         base64(with_line(kPrehashed, 1, signature_line.substr(0, signature_line.find('=')))), base64_key, invalid},
        {"trusted comment without its space", kData,
         base64(with_line(kPrehashed, 2, "trusted comment:quorprompter test release")), base64_key, invalid},
        {"global signature too short", kData, base64(with_line(kPrehashed, 3, "AAAA")), base64_key, invalid},
        {"signature algorithm", kData, base64(with_algorithm(kPrehashed, "Eb")), base64_key, unsupported},
    };
    // ASSERT_FALSE stops the test at a case that verifies, since result.error() holds nothing in
    // that case.
    for (const auto& c : cases) {
        const auto result = minisign::verify(bytes_of(c.data), c.signature, c.key);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
    }
}
