'use strict';

// Where the text is repainted rather than composited (surfaces.js sets `painted-scrolling`: no GPU), the webview
// draws it at whole device pixels, and the progress fill of a long script gains far less than a pixel a frame. Every
// write to either still costs a repaint and a new frame of the whole window, so there the scroll loop writes only when
// what is drawn moves by a whole pixel: at speed 3 two frames in three then cost nothing. On a layer of its own (a GPU)
// the text is drawn at its exact place, and every frame is written.

const paintedScrolling = {
  on: document.documentElement.classList.contains('painted-scrolling'),
  textPx: null, // the drawn offset of the text, in device pixels
  fillPx: null, // the drawn width of the progress fill, in device pixels; -1 once complete
  trackPx: null, // the width of the progress track, in CSS pixels; from the resize observer, never read per frame
};

if (paintedScrolling.on) {
  new ResizeObserver(([entry]) => {
    paintedScrolling.trackPx = entry.contentRect.width;
    paintedScrolling.fillPx = null;
  }).observe(document.getElementById('scroll-progress'));
}

// Whether the text moved up by `offset` px is drawn anywhere else than it is now.
function textMovesOnScreen(offset) {
  if (!paintedScrolling.on) return true;
  const px = Math.round(offset * window.devicePixelRatio);
  if (px === paintedScrolling.textPx) return false;
  paintedScrolling.textPx = px;
  return true;
}

// The text's transform was cleared by other means.
function forgetTextOnScreen() {
  paintedScrolling.textPx = null;
}

// Whether a fill of `fraction` is drawn any differently from the one shown now.
function fillMovesOnScreen(fraction) {
  if (!paintedScrolling.on || paintedScrolling.trackPx === null) return true;
  const px = fraction >= 1 ? -1 : Math.round(fraction * paintedScrolling.trackPx * window.devicePixelRatio);
  if (px === paintedScrolling.fillPx) return false;
  paintedScrolling.fillPx = px;
  return true;
}

// Display frames until the text, moving on from `y` by `perFrame` px a frame, or the progress fill over a distance
// of `max` is drawn at another pixel (Math.round's edge: half a pixel past the one drawn). 1 while either is unknown.
function framesUntilRedrawn(y, perFrame, max, epsilon) {
  const { textPx, fillPx, trackPx } = paintedScrolling;
  if (textPx === null) return 1;
  const ratio = window.devicePixelRatio;
  const framesTo = (edge) => Math.max(1, Math.ceil((edge - y) / perFrame - epsilon));
  let frames = framesTo((textPx + 0.5) / ratio);
  if (max > 0 && fillPx !== -1) {
    if (fillPx === null || trackPx === null) return 1;
    frames = Math.min(frames, framesTo(Math.min(max, ((fillPx + 0.5) / (trackPx * ratio)) * max)));
  }
  return frames;
}
