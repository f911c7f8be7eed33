'use strict';

// Pace in words per minute. The ten speeds move the text a fixed distance per displayed frame, so how fast anyone
// reads at a speed depends on the display, the font and the window. With the pace option the text moves by real
// time instead, at the words per minute chosen: the distance per word is measured from the laid-out text (its
// height over the words to be read, the line height over the words per line), so the pace holds at any frame
// rate, size, font and width, and again after every resize.

let paceFrameAt = null;
// Pixels of text per word to be read, measured once per layout of the text.
let pixelsPerWordCache = null;

const paceRange = document.createRange();

function pixelsPerWord() {
  if (pixelsPerWordCache !== null) return pixelsPerWordCache;
  const end = scrollText.querySelector('.end-of-script');
  const words = countWordsToRead(textInput.value.trim());
  if (!end || words === 0 || !scrollText.firstChild || scrollText.firstChild === end) return null;
  paceRange.setStartBefore(scrollText.firstChild);
  paceRange.setEndBefore(end);
  const height = paceRange.getBoundingClientRect().height;
  if (!(height > 0)) return null;
  pixelsPerWordCache = height / words;
  return pixelsPerWordCache;
}

// Pixels per millisecond at the chosen pace, or null while the text isn't laid out.
function pacePixelsPerMs() {
  const perWord = pixelsPerWord();
  return perWord === null ? null : (reading.wpm / 60000) * perWord;
}

// Asked by the scroll loop on every frame it runs, moving or not, so that a pause in speech is no jump afterwards.
// `frames`: the display frames since its last one (more than one after it slept through some).
function pixelsToMove(now, frames = 1) {
  if (!reading.pace) return speed * SCROLL_PX_PER_SPEED_STEP * frames;
  const last = paceFrameAt;
  paceFrameAt = now;
  if (last === null) return 0;
  // A longer gap is a stalled page or a hidden window, not reading time.
  const elapsed = Math.min(Math.max(0, now - last), FRAME_GAP_MAX_MS);
  return elapsed * (pacePixelsPerMs() ?? 0);
}

// The loop starts afresh (Start, resume after a pause): the time since its last frame was not spent reading.
function restartPaceClock() {
  paceFrameAt = null;
}

// Pixels the text moves per display frame of `frameMs`, or null while that isn't known yet.
function pixelsPerFrame(frameMs) {
  if (!reading.pace) return speed * SCROLL_PX_PER_SPEED_STEP;
  const perMs = pacePixelsPerMs();
  return perMs === null ? null : perMs * frameMs;
}

// Milliseconds the loop takes for one pixel, or null while that isn't known yet.
function msPerPixel() {
  if (reading.pace) {
    const perMs = pacePixelsPerMs();
    return perMs ? 1 / perMs : null;
  }
  const frameMs = meanFrameMs();
  return frameMs === null ? null : frameMs / (speed * SCROLL_PX_PER_SPEED_STEP);
}

// What the time-left label depends on besides the distance: a change shows at once.
function paceKey() {
  return reading.pace ? `${reading.wpm} wpm` : speed;
}

function readingWordsPerMinute() {
  return reading.pace ? reading.wpm : WORDS_PER_MINUTE;
}

// The speed buttons and keys step the pace while it is on; the ten speeds stay as they were.
function stepPace(delta) {
  reading.wpm = wholeInRange(reading.wpm + delta * WPM_STEP, WPM_MIN, WPM_MAX);
  saveReadingOptions();
  updateReadingTime();
}

function wirePace() {
  new ResizeObserver(() => {
    pixelsPerWordCache = null;
  }).observe(scrollText);
}

function speedLabelParts() {
  return reading.pace ? [String(reading.wpm), ' wpm'] : [String(speed), '×'];
}
