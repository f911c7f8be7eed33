'use strict';

// The reading line: where the presenter's eyes rest, a third from the top unless moved. Jumps, resuming and
// "Follow my words" put text on it; with the option on it shows as a thin line with a marker at the edge, and in
// play mode it can be dragged to another height, which is stored. It lies inside the scrolling area, so mirroring
// turns it with the text.

const readingLine = document.getElementById('reading-line');
const READING_LINE_MIN = 0.05;
const READING_LINE_MAX = 0.95;

// Pixels from the top of the scrolling area (before any mirroring) to the reading line.
function readingLineY() {
  return reading.readingLineAt * scrollContainer.clientHeight;
}

function showReadingLine() {
  readingLine.classList.toggle('hidden', !reading.readingLine);
  scrollContainer.style.setProperty('--reading-line-at', String(reading.readingLineAt));
}

function readingLineFraction(event) {
  const box = scrollContainer.getBoundingClientRect();
  const fraction = (event.clientY - box.top) / box.height;
  const unmirrored = presenter.mirrorY ? 1 - fraction : fraction;
  return Math.min(READING_LINE_MAX, Math.max(READING_LINE_MIN, unmirrored));
}

function dragReadingLine(event) {
  if (event.button !== 0) return;
  event.preventDefault();
  readingLine.setPointerCapture(event.pointerId);
  readingLine.classList.add('dragging');
  const drag = new AbortController();
  const move = (e) => {
    reading.readingLineAt = readingLineFraction(e);
    showReadingLine();
  };
  const end = () => {
    drag.abort();
    readingLine.classList.remove('dragging');
    saveReadingOptions();
  };
  readingLine.addEventListener('pointermove', move, { signal: drag.signal });
  readingLine.addEventListener('pointerup', end, { signal: drag.signal });
  readingLine.addEventListener('pointercancel', end, { signal: drag.signal });
}

function wireReadingLine() {
  readingLine.addEventListener('pointerdown', dragReadingLine);
}
