#pragma once
// How often the sound server hands the web process the microphone's sound. Voice mode reads a level and the word
// follower sends the recogniser 50 ms chunks, so 40 ms fragments add little a presenter can notice, and spare most
// of the wake-ups a second that the sound library's default costs while the room is silent.

namespace quor::platform::gtk {

// Sets the sound library's fragment length for the web processes to come, unless the user has set it.
void choose_capture_buffering();

}  // namespace quor::platform::gtk
