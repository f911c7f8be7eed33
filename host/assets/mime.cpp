/*
 * Decides the Content-Type of a served asset. sniff compares the leading bytes with a fixed list
 * of file signatures, then a few container layouts, then HTML and XML openings, and falls back to
 * text/plain. mime_type uses that result unless it is text/plain or the path ends in .svg.
 * Otherwise it maps the path's extension, giving text/html to anything unlisted.
 */
#include "assets/mime.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quor::assets {

namespace {

bool starts_with_bytes(std::string_view bytes, std::string_view magic) {
    return bytes.starts_with(magic);
}

// Only the text side is lowered, so prefix must already be lowercase, as every tag here and
// "<?xml" are.
bool ieq_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Markup that a browser would take for HTML: one of the usual opening tags, after leading white space,
// followed by a blank or '>'.
bool looks_like_html(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\f'))
        ++i;
    const std::string_view rest = bytes.substr(i);
    static constexpr std::array tags{
        "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
        "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--"};
    for (std::string_view tag : tags) {
        if (!ieq_prefix(rest, tag)) continue;
        // A comment opening needs no delimiter after it.
        if (tag == "<!--") return true;
        // A tag that ends the bytes exactly, such as "<html" alone, is not taken for HTML.
        if (rest.size() == tag.size()) return false;
        const char next = rest[tag.size()];
        // The delimiter check stops "<a" from matching "<abbr" and "<b" from matching "<body".
        // "<body>" still matches through its own entry later in the list.
        if (next == ' ' || next == '>' || next == '\t' || next == '\n' || next == '\r' || next == '\f') return true;
    }
    return false;
}

}  // namespace

std::string sniff(std::string_view b) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> magic{{
        {"\x89PNG\r\n\x1a\n", "image/png"},
        {"\xff\xd8\xff", "image/jpeg"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {"%PDF-", "application/pdf"},
        {"wOFF", "font/woff"},
        {"wOF2", "font/woff2"},
        {"\x1f\x8b\x08", "application/gzip"},
        {"PK\x03\x04", "application/zip"},
        {"BM", "image/bmp"},
        {"OggS\x00", "audio/ogg"},
        {"ID3", "audio/mpeg"},
    }};
    // Signatures are tested in list order, and starts_with fails on input shorter than the
    // signature.
    for (const auto& [sig, type] : magic)
        if (starts_with_bytes(b, sig)) return std::string(type);
    // Built with an explicit length because the signature begins with NUL bytes, which a plain
    // literal would cut off.
    if (b.size() >= 4 && b.substr(0, 4) == std::string_view("\x00\x00\x01\x00", 4)) return "image/vnd.microsoft.icon";
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WAVE") return "audio/wav";
    // Any file with "ftyp" at offset 4 is reported as video/mp4, whatever follows it.
    if (b.size() >= 12 && b.substr(4, 4) == "ftyp") return "video/mp4";
    if (looks_like_html(b)) return "text/html";
    if (ieq_prefix(b, "<?xml")) return "text/xml";
    return "text/plain";
}

std::string mime_type(std::string_view bytes, std::string_view path) {
    // SVG is never sniffed, because one starting with "<?xml" would otherwise be served as
    // text/xml.
    if (!path.ends_with(".svg")) {
        std::string sniffed = sniff(bytes);
        if (sniffed != "text/plain") return sniffed;
    }
    const auto dot = path.rfind('.');
    // Without a dot, ext is empty. For "dir.d/app" it is "d/app". Neither is in the table, so both
    // fall through to text/html.
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> table{{
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"bin", "application/octet-stream"},
    }};
    for (const auto& [e, type] : table)
        if (e == ext) return std::string(type);
    // Unknown or missing extensions default to text/html.
    return "text/html";
}

}  // namespace quor::assets
