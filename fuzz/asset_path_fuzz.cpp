// Requests of the private scheme against a small table: the normalised path never climbs with "..", and a lookup
// of any path answers or fails cleanly.
#include <brotli/encode.h>

#include <string>
#include <utility>
#include <vector>

#include "assets/serve.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace quor::assets;

// The same fixed policy goes to both lookup and handle_request for every input, so inputs differ
// only in their path.
constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";

std::vector<unsigned char> compress(std::string_view text) {
    // The buffer is the encoder's worst-case bound plus 16 bytes. size goes in as that capacity
    // and comes back as the compressed length, which resize then keeps.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    // Quality 5, default window, generic mode.
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

// A stand-in for the embedded document: pages, a script, a nested page and one damaged entry.
struct Table {
    std::vector<std::pair<std::string, std::vector<unsigned char>>> data;
    std::vector<Asset> assets;
    AssetTable table;

    Table() {
        // Besides the damaged /broken.css bytes, which the encoder did not produce, one key holds
        // bytes outside ASCII. This lets lookups meet both an undecodable body and a multi-byte
        // path.
        data = {{"/index.html", compress("<!DOCTYPE html><html><head><script nonce=\"__QUOR_SCRIPT_NONCE__\">"
                                         "1</script></head><body></body></html>")},
                {"/app.js", compress("console.log('x')")},
                {"/docs/index.html", compress("<html>docs</html>")},
                {"/caf\xC3\xA9.txt", compress("plain")},
                {"/broken.css", {0x1b, 0xff, 0x00}}};
        for (const auto& [key, bytes] : data) assets.push_back({key, bytes});
        // The second argument to the table is left empty.
        table = AssetTable(assets, {});
    }
};

bool climbs(std::string_view path) {
    // Splits on '/' and compares each segment with "..". The bound start <= size also checks the
    // empty segment after a trailing slash. Example "a/..": segment "a" spans 0–1, then start 2
    // finds no slash, so end is 4 and "..": true. The loop stops once start reaches size + 1.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once, on the first input, and reused by every later one.
    static const Table fixture;
    const std::string_view path = quor::fuzz::text(data, size);
    const std::string normalised = normalise_path(path);
    // Only the normalised form is checked for "..". lookup and the full request below receive the
    // raw input path.
    if (climbs(normalised)) quor::fuzz::broken("normalised path has no \"..\" segment", normalised);
    (void)lookup(fixture.table, path, kPolicy, {});
    (void)handle_request(fixture.table, std::string(kOrigin) + std::string(path), kPolicy, {});
    return 0;
}
