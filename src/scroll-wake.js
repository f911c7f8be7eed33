'use strict';

// Without a GPU the text is drawn at whole device pixels (painted-scrolling.js) and at the usual speeds crosses one
// on only some display frames, yet every frame the loop asks for costs the engine a rendering update (about half a
// millisecond of the web process there, with nothing to draw). So the loop works out the display frame on which the text, the progress fill or
// the time-left label is next drawn differently, sleeps on a timer until half a frame before it and asks for that
// frame alone. The text keeps the places of a loop that ran every frame: a frame after a sleep moves it by all the
// display frames slept through. In voice mode the level is checked on every frame while the text moves; in silence
// the text is still, and a timer alone checks the level, with no frame drawn until speech starts.

// Below FRAME_GAP_MAX_MS, so a planned sleep never reads as a stalled page.
const SCROLL_SLEEP_MAX_MS = 200;
// How often the level is checked while the text waits for speech: about a display frame, so speech starts the text
// and the level shows as soon as when every frame was asked for.
const VOICE_LISTEN_MS = 16;
// A tolerance for rounding, so the loop wakes rather a frame early than a frame late.
const SCROLL_WAKE_EPSILON = 1e-6;

const scrollWake = { timer: null, listening: false, lastAt: null, slept: false, plannedFrames: 1 };

function isScrollLoopWaiting() {
  return scrollWake.timer !== null;
}

// The loop stopped: what it slept through or heard is no longer its own.
function cancelScrollWake() {
  clearTimeout(scrollWake.timer);
  Object.assign(scrollWake, { timer: null, listening: false, lastAt: null, slept: false, plannedFrames: 1 });
}

// Display frames since the loop's last frame: one, or after a sleep those it slept through. A wake much later than
// planned is a hidden window or a stalled page, which moves the text only by the frames planned.
function framesSinceLastStep(now) {
  const { lastAt, slept, plannedFrames } = scrollWake;
  scrollWake.lastAt = now;
  scrollWake.slept = false;
  const frameMs = meanFrameMs();
  if (!slept || lastAt === null || frameMs === null) return 1;
  const gap = now - lastAt;
  if (gap - plannedFrames * frameMs >= FRAME_GAP_MAX_MS) return plannedFrames;
  return Math.max(1, Math.round(gap / frameMs));
}

// Display frames from `now` until something the loop writes is drawn differently; 1 where that isn't known.
function framesUntilVisibleChange(now) {
  const frameMs = meanFrameMs();
  if (!paintedScrolling.on || frameMs === null || scrollMode === 'voice') return 1;
  const perFrame = pixelsPerFrame(frameMs);
  if (!(perFrame > 0)) return 1;
  const limitMs = Math.min(SCROLL_SLEEP_MAX_MS, msUntilTimeLeftDue(now));
  const redrawn = framesUntilRedrawn(scrollY, perFrame, maxScroll(), SCROLL_WAKE_EPSILON);
  return Math.max(1, Math.min(redrawn, Math.ceil(limitMs / frameMs - SCROLL_WAKE_EPSILON)));
}

function requestScrollFrame() {
  animFrameId = requestAnimationFrame(scrollStep);
}

// Asks for the loop's next frame: the next display frame, a later one after a sleep, or none while waiting for speech.
function scheduleScrollStep(now) {
  if (scrollMode === 'voice' && !isSpeaking) return listenForSpeech();
  const frames = framesUntilVisibleChange(now);
  if (frames <= 1) return requestScrollFrame();
  scrollWake.plannedFrames = frames;
  const wakeAt = now + (frames - 0.5) * meanFrameMs();
  scrollWake.timer = setTimeout(wakeScrollLoop, Math.max(0, wakeAt - performance.now()));
}

// Ends a sleep at once: the speed changed, so the planned frame may come too late.
function wakeScrollLoop() {
  if (scrollWake.timer === null || scrollWake.listening) return;
  clearTimeout(scrollWake.timer);
  scrollWake.timer = null;
  scrollWake.slept = true;
  requestScrollFrame();
}

function listenForSpeech() {
  scrollWake.listening = true;
  scrollWake.timer = setTimeout(() => {
    scrollWake.timer = null;
    if (scrollMode === 'voice') {
      checkVoiceLevel();
      if (!isSpeaking) return listenForSpeech();
    }
    // The time spent listening was neither reading nor display frames. Speech moves the text at once, as the frame
    // that heard it did when every frame was asked for; the frame meter starts again with the display's frames.
    cancelScrollWake();
    restartFrameMeter();
    restartPaceClock();
    advanceScroll(performance.now());
    restartFrameMeter();
    scrollWake.lastAt = null;
  }, VOICE_LISTEN_MS);
}
