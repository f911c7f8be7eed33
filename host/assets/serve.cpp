/*
 * Turns a URL of the private scheme into a response from the embedded table. handle_request cuts
 * off the query, fragment and origin. lookup normalises the path, tries it as is, with .html, with
 * /index.html and finally as the root document, and Brotli-decompresses the first entry that
 * exists. When a policy is configured, HTML pages get nonces and a policy header. Status 500 is
 * returned only when every candidate, the root document included, is missing or fails to
 * decompress.
 */
#include "assets/serve.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "assets/csp.hpp"
#include "assets/mime.hpp"
#include "support/text.hpp"

namespace quor::assets {

namespace {

std::optional<std::string> decompress(std::span<const unsigned char> input) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    std::array<uint8_t, 4096> buffer;
    size_t offset = 0;
    for (;;) {
        // Feed at most 4096 bytes at a time so memory stays flat whatever the asset size.
        size_t in_chunk = std::min<size_t>(4096, input.size() - offset);
        const uint8_t* next_in = input.data() + offset;
        size_t available_in = in_chunk;
        BrotliDecoderResult result;
        do {
            uint8_t* next_out = buffer.data();
            size_t available_out = buffer.size();
            result =
                BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        // Only the bytes the decoder consumed are counted. Anything left in available_in is fed
        // again on the next pass.
        offset += in_chunk - available_in;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
        if (offset >= input.size()) return std::nullopt;  // truncated stream
    }
}

// "." and ".." resolved as in a URL path, ".." at the top staying there. Done after decoding, so that no key
// looked up holds a ".." segment, whatever "%2e%2e" or "%2f" the request carried.
std::string without_dot_segments(std::string_view path) {
    std::vector<std::string_view> kept;
    for (std::size_t start = 0;;) {
        // For the last segment, find returns npos, which min turns into the path's end.
        // "a/./b/../c" keeps a and c and gives "a/c"; "../x" gives "x".
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        if (end == path.size()) break;
        start = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    return out;
}

}  // namespace

std::string normalise_path(std::string_view path) {
    // One trailing slash is removed before decoding, so "docs/" and "docs" look up the same keys.
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = text::percent_decode_utf8(path);
    // Every key is built with its own leading slash, so the decoded path is kept relative here.
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    decoded = without_dot_segments(decoded);
    // The root, and a path made only of dot segments such as "..", both become index.html.
    if (decoded.empty()) decoded = "index.html";
    return decoded;
}

std::optional<ServedAsset> lookup(const AssetTable& table, std::string_view raw_path, std::string_view policy,
                                  const std::vector<std::string>& global_hashes) {
    const std::string path = normalise_path(raw_path);
    // Tried in this order: "docs" tries /docs, /docs.html, /docs/index.html and then /index.html,
    // so any unknown path falls back to the root document.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (const auto& key : candidates) {
        const Asset* asset = table.find(key);
        if (!asset) continue;
        auto bytes = decompress(asset->brotli);
        if (!bytes) continue;  // a damaged entry counts as missing
        ServedAsset served;
        // The type is judged on the normalised request path, not on the key that matched. "docs"
        // served from /docs.html has no extension, so its type comes from sniffing or the
        // text/html default.
        served.mime = mime_type(*bytes, path);
        // Only keys ending in .html are rewritten. HTML stored under another name gets no nonces
        // and no policy header.
        if (key.ends_with(".html") && !policy.empty()) {
            auto page = secure_page(*bytes, policy, table.hashes_of(key), global_hashes);
            served.bytes = std::move(page.html);
            served.policy = std::move(page.policy);
        } else {
            served.bytes = std::move(*bytes);
        }
        return served;
    }
    return std::nullopt;
}

Response handle_request(const AssetTable& table, std::string_view url, std::string_view policy,
                        const std::vector<std::string>& global_hashes) {
    url = url.substr(0, url.find_first_of("?#"));
    // A URL without the origin prefix gets an empty path, which normalises to the root document.
    const std::string_view path = url.starts_with(kOrigin) ? url.substr(kOrigin.size()) : std::string_view{};

    Response r;
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kOrigin));
    if (auto served = lookup(table, path, policy, global_hashes)) {
        r.status = 200;
        r.content_type = std::move(served->mime);
        if (!served->policy.empty()) r.headers.emplace_back("Content-Security-Policy", std::move(served->policy));
        r.body = std::move(served->bytes);
    } else {
        r.status = 500;
        r.content_type = "text/plain";
        r.body = "asset not found: " + std::string(path);
    }
    return r;
}

}  // namespace quor::assets
