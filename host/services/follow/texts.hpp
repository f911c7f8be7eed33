/*
 * Sessions returns these as command failures or sends them as the message of an error event;
 * kReplaced, for instance, reaches the session that a new start displaced.
 */
#pragma once
// What the page is told, word for word: it shows these in the voice panel.
#include <string_view>

namespace quor::follow {

inline constexpr std::string_view kModelMissing = "The speech model is not installed.";
inline constexpr std::string_view kNeedsEnglish = "Following needs an English script.";
inline constexpr std::string_view kNoWords = "The script has no words to follow.";
inline constexpr std::string_view kTooLong = "The script is too long to follow (at most 50,000 words).";
inline constexpr std::string_view kNoSession = "No following session.";
inline constexpr std::string_view kBadFormat = "Audio must be 16 kHz mono 16-bit.";
// Worded to match kSessionMinChunk and kSessionMaxChunk, the bounds that audio enforces, so it
// must change with them.
inline constexpr std::string_view kBadLength = "Audio chunks must be 10 to 250 ms.";
inline constexpr std::string_view kReplaced = "Following stopped: a new session started.";
inline constexpr std::string_view kDecoderFailed = "Following stopped: the speech decoder failed.";
inline constexpr std::string_view kFellBehind = "Following fell behind: the computer is too busy.";

}  // namespace quor::follow
