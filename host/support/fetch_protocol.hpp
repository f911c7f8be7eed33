#pragma once
// What the app and its download helper (quorprompter-fetch) say to each other over the helper's stdin/stdout.
// The request is one JSON object, ended by closing the app's side for writing. The answer is a run of frames, each
// a type byte, a 32-bit little-endian length and that many bytes:
//   'H' the head of the response the body belongs to, {"status": 200, "headers": [[name, value], ...]};
//       a later 'H' replaces an earlier one (redirects, interim answers). Header bytes travel as the characters
//       U+0000 to U+00FF of the same numbers, since a server may send any byte and JSON holds only UTF-8.
//   'D' bytes of that response's body
// No frame is longer than kMaxFrameLength: the body comes in pieces anyway, and the app never sizes a buffer by a
// length it has not checked.
//   'E' the transfer failed, with libcurl's text; last frame
//   'F' the transfer is complete; last frame
// Both programs are built together and live side by side in the bundle; the version guards against an update
// having swapped the helper under a running app.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor::fetch {

inline constexpr int kVersion = 2;

enum class Frame : char { Head = 'H', Data = 'D', Error = 'E', Finished = 'F' };

inline constexpr std::size_t kFrameHeaderSize = 5;
inline constexpr std::uint32_t kMaxFrameLength = 1u << 20;

inline std::array<char, kFrameHeaderSize> frame_header(Frame type, std::uint32_t length) {
    return {static_cast<char>(type), static_cast<char>(length & 0xff), static_cast<char>((length >> 8) & 0xff),
            static_cast<char>((length >> 16) & 0xff), static_cast<char>((length >> 24) & 0xff)};
}

inline std::uint32_t frame_length(const std::array<char, kFrameHeaderSize>& header) {
    std::uint32_t length = 0;
    for (int i = 4; i >= 1; --i)
        length = (length << 8) | static_cast<unsigned char>(header[static_cast<std::size_t>(i)]);
    return length;
}

// Each byte as the character of the same number, in UTF-8.
inline std::string bytes_to_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

// The reverse of bytes_to_text; none for text with a character above U+00FF or that is not UTF-8.
inline std::optional<std::string> text_to_bytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            bytes += text[i];
            continue;
        }
        if ((b != 0xC2 && b != 0xC3) || i + 1 == text.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(text[++i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        bytes += static_cast<char>(((b & 0x03) << 6) | (next & 0x3F));
    }
    return bytes;
}

}  // namespace quor::fetch
