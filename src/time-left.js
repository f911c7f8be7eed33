'use strict';

// "… left" beside the progress bar: the distance still to go at the current speed, over the display's frame rate,
// without the titles and cues on the way.
// The text advances per frame, so the estimate needs that rate; measured over the last few frames it swings with
// every slow or quick burst of frames, which a machine painting without a GPU has all the time, so the rate is
// their mean over the last seconds of scrolling instead.

const TIME_LEFT_INTERVAL_MS = 1000;
// The mean frame length weighs each frame by how recent it is, fading with this time constant of scrolling time:
// long enough that uneven frames average out, short enough that a lasting change of the rate shows within half a
// minute.
const FRAME_RATE_TIME_CONSTANT_MS = 10000;
// A longer gap between frames is a hidden window or a stalled page, not the display's rate.
const FRAME_GAP_MAX_MS = 250;
// Before this much scrolling has been measured the rate is a guess, and a guess would have to be corrected upward.
const FRAME_RATE_MIN_MS = 1500;
// At a steady speed the label doesn't count back up for the rate's own wobble; only a lasting change of the frame
// rate, larger than this, shows as more time left.
const TIME_LEFT_RISE_FACTOR = 1.05;
const TIME_LEFT_RISE_SECONDS = 1;

// Kept across playbacks: the display is the same, so the next Start shows the time left at once.
const frameMeter = { ms: 0, frames: 0, measuredMs: 0, lastAt: null };

// What the label last showed, and for which speed and distance.
const timeLeftShown = { at: -Infinity, seconds: null, speed: null, leftPx: Infinity };

// `frames`: the display frames the gap since the last measured frame spans (the loop may sleep through some).
function measureFrame(now, frames) {
  const meter = frameMeter;
  const gap = meter.lastAt === null ? 0 : now - meter.lastAt;
  meter.lastAt = now;
  if (gap <= 0 || gap >= FRAME_GAP_MAX_MS) return;
  const fade = Math.exp(-gap / FRAME_RATE_TIME_CONSTANT_MS);
  meter.ms = meter.ms * fade + gap;
  meter.frames = meter.frames * fade + frames;
  meter.measuredMs += gap;
}

// The mean frame length, or null while too little has been measured.
function meanFrameMs() {
  return frameMeter.measuredMs >= FRAME_RATE_MIN_MS ? frameMeter.ms / frameMeter.frames : null;
}

// The loop starts afresh after a pause: the gap since its last frame is no frame.
function restartFrameMeter() {
  frameMeter.lastAt = null;
}

function resetTimeLeft() {
  Object.assign(timeLeftShown, { at: -Infinity, seconds: null, speed: null, leftPx: Infinity });
  timeLeftLabel.textContent = '';
}

function formatTimeLeft(totalSeconds) {
  const minutes = Math.floor(totalSeconds / 60);
  const seconds = totalSeconds % 60;
  return `${minutes}:${String(seconds).padStart(2, '0')} left`;
}

// Every frame only measures the frame; the label is written at most once a second, and at once for a new speed.
function trackTimeLeft(now, frames = 1) {
  measureFrame(now, frames);
  if (paceKey() === timeLeftShown.speed && now - timeLeftShown.at < TIME_LEFT_INTERVAL_MS) return;
  showTimeLeft(now);
}

// How long until the label is due to be written again.
function msUntilTimeLeftDue(now) {
  return timeLeftShown.at + TIME_LEFT_INTERVAL_MS - now;
}

// A speed changed while paused shows too; before the first label of a playback there is nothing to correct.
function refreshTimeLeft() {
  if (timeLeftShown.speed !== null && paceKey() !== timeLeftShown.speed) showTimeLeft(performance.now());
}

function showTimeLeft(now) {
  const pixelMs = msPerPixel();
  if (pixelMs === null) return; // measured again at the next frame
  const last = timeLeftShown;
  const max = maxScroll();
  if (max <= 0) {
    Object.assign(last, { at: now, seconds: null, speed: paceKey(), leftPx: Infinity });
    timeLeftLabel.textContent = '';
    return;
  }
  const leftPx = Math.max(0, max - scrollY);
  // At the ten speeds titles and cues pass like any text, but only the words take reading time. The pace in words
  // per minute already spreads the text's whole height over its words.
  const readPx = reading.pace ? leftPx : leftPx - unreadPxAhead(leftPx);
  let seconds = Math.ceil((readPx * pixelMs) / 1000);
  if (
    last.seconds !== null &&
    paceKey() === last.speed &&
    leftPx <= last.leftPx &&
    seconds <= last.seconds * TIME_LEFT_RISE_FACTOR + TIME_LEFT_RISE_SECONDS
  ) {
    seconds = Math.min(seconds, last.seconds);
  }
  Object.assign(last, { at: now, seconds, speed: paceKey(), leftPx });
  timeLeftLabel.textContent = formatTimeLeft(seconds);
}
