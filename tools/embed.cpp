// Turns files into a C++ source at build time.
//   quor-embed assets  <out.cpp> <root>      every file below root, Brotli-compressed, plus inline-element hashes
//   quor-embed scripts <out.cpp> <file>...   the given files as plain text, in the given order
// A failure exits with status 1 (a wrong command line with 2) and leaves no output behind, so the build stops.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

std::string brotli(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string sha256_source(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

std::string lower(std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

struct InlineHash {
    bool script;
    std::string source;
};

// Inline <script> (without src) and <style> bodies of a page; their hashes admit them under the policy.
std::vector<InlineHash> inline_hashes(const std::string& html) {
    std::vector<InlineHash> out;
    const std::string text = lower(html);
    for (const auto& [tag, is_script] :
         {std::pair{std::string("script"), true}, std::pair{std::string("style"), false}}) {
        size_t pos = 0;
        while ((pos = text.find("<" + tag, pos)) != std::string::npos) {
            const size_t after = pos + 1 + tag.size();
            if (after < text.size() && std::isalnum(static_cast<unsigned char>(text[after]))) {
                pos = after;
                continue;
            }
            const size_t open_end = text.find('>', after);
            if (open_end == std::string::npos) break;
            const size_t close = text.find("</" + tag, open_end);
            if (close == std::string::npos) break;
            const std::string attrs = text.substr(after, open_end - after);
            const bool external = is_script && attrs.find("src") != std::string::npos;
            if (!external && close > open_end + 1)
                out.push_back(
                    {is_script, sha256_source(std::string_view(html).substr(open_end + 1, close - open_end - 1))});
            pos = close;
        }
    }
    return out;
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
    out << "alignas(8) const unsigned char " << name << "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n ";
        out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    }
    if (bytes.empty()) out << "0";
    out << "\n};\n";
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Written beside the target and renamed over it, so a failed write never leaves a file the build takes for done.
void write_output(const fs::path& path, const std::string& text) {
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw std::runtime_error("cannot write " + path.string());
    }
}

void embed_assets(const fs::path& out_path, const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::ranges::sort(files);

    std::ostringstream out;
    out << "// Generated by quor-embed. Do not edit.\n#include \"assets/asset_table.hpp\"\n\n"
           "namespace quor::assets {\nnamespace {\n";
    std::vector<std::pair<std::string, size_t>> entries;
    std::vector<std::pair<std::string, InlineHash>> hashes;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string data = read_file(files[i]);
        const std::string key = "/" + fs::relative(files[i], root).generic_string();
        const std::string compressed = brotli(data);
        write_bytes(out, "k" + std::to_string(i), compressed);
        entries.emplace_back(key, compressed.size());
        if (key.ends_with(".html"))
            for (auto& h : inline_hashes(data)) hashes.emplace_back(key, std::move(h));
    }
    out << "const Asset kAssets[] = {\n";
    for (size_t i = 0; i < entries.size(); ++i)
        out << "  {" << quoted(entries[i].first) << ", {k" << i << ", " << entries[i].second << "}},\n";
    if (entries.empty()) out << "  {}\n";
    out << "};\nconst InlineHash kInlineHashes[] = {\n";
    for (const auto& [page, h] : hashes)
        out << "  {" << quoted(page) << ", " << (h.script ? "true" : "false") << ", " << quoted(h.source) << "},\n";
    if (hashes.empty()) out << "  {}\n";
    out << "};\n}  // namespace\n\n"
        << "AssetTable embedded_assets() {\n  return AssetTable(std::span(kAssets, " << entries.size()
        << "), std::span(kInlineHashes, " << hashes.size() << "));\n}\n}  // namespace quor::assets\n";
    write_output(out_path, out.str());
}

void embed_scripts(const fs::path& out_path, const std::vector<fs::path>& files) {
    std::ostringstream out;
    out << "// Generated by quor-embed. Do not edit.\n#include \"bridge/page_scripts.hpp\"\n\n"
           "namespace quor::bridge {\nnamespace {\n";
    for (size_t i = 0; i < files.size(); ++i) write_bytes(out, "k" + std::to_string(i), read_file(files[i]));
    out << "const PageScript kScripts[] = {\n";
    for (size_t i = 0; i < files.size(); ++i)
        out << "  {" << quoted(files[i].filename().string()) << ", {reinterpret_cast<const char*>(k" << i << "), "
            << fs::file_size(files[i]) << "}},\n";
    out << "};\n}  // namespace\n\nstd::span<const PageScript> page_scripts() { return kScripts; }\n"
           "}  // namespace quor::bridge\n";
    write_output(out_path, out.str());
}

}  // namespace

int main(int argc, char** argv) try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "assets") {
        embed_assets(args[1], args[2]);
        return 0;
    }
    if (args.size() >= 3 && args[0] == "scripts") {
        embed_scripts(args[1], std::vector<fs::path>(args.begin() + 2, args.end()));
        return 0;
    }
    std::cerr << "usage: quor-embed assets <out.cpp> <root> | scripts <out.cpp> <file>...\n";
    return 2;
} catch (const std::exception& e) {
    std::cerr << "quor-embed: " << e.what() << '\n';
    return 1;
}
