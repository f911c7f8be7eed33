#pragma once
// What the app and its download helper (quorprompter-fetch) say to each other over the helper's stdin/stdout.
// The request is one JSON object, ended by closing the app's side for writing. The answer is a run of frames, each
// a type byte, a 32-bit little-endian length and that many bytes:
//   'H' the head of the response the body belongs to, {"status": 200, "headers": [[name, value], ...]};
//       a later 'H' replaces an earlier one (redirects, interim answers)
//   'D' bytes of that response's body
//   'E' the transfer failed, with libcurl's text; last frame
//   'F' the transfer is complete; last frame
// Both programs are built together and live side by side in the bundle; the version guards against an update
// having swapped the helper under a running app.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quor::fetch {

inline constexpr int kVersion = 1;

enum class Frame : char { Head = 'H', Data = 'D', Error = 'E', Finished = 'F' };

inline constexpr std::size_t kFrameHeaderSize = 5;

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

}  // namespace quor::fetch
