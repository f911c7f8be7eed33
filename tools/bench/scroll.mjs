// Play-mode scrolling in the real app window: frame intervals from the page's own display-frame callbacks,
// the scroll loop's script time per frame, and how fast the text really moves.
// One run; scripts/bench repeats it and prints the medians.
import { sleep, until } from '../../tests/e2e/lib/x11.mjs';

import { appCpuMs, emit, withApp } from './lib/app.mjs';
import { median, percentile } from './lib/stats.mjs';

const WORD_COUNTS = [300, 10000];
const WARM_UP_MS = 1500;
const RECORD_MS = 5000;

const VOCABULARY = ('good evening and thank you for joining us tonight we look back on a year of building testing ' +
  'shipping and ahead to what comes next').split(' ');

function script(words) {
  const out = [];
  for (let i = 0; i < words; i++) {
    out.push(VOCABULARY[i % VOCABULARY.length] + (i % 12 === 11 ? '.' : ''));
    if (i % 60 === 59) out.push('\n\n');
  }
  return out.join(' ');
}

// Counts the script time of every display-frame callback the document asks for from here on.
function instrumentFrames() {
  const request = window.requestAnimationFrame.bind(window);
  window.__bench = { request, scriptMs: 0, callbacks: 0 };
  window.requestAnimationFrame = (callback) =>
    request((now) => {
      const begin = performance.now();
      try {
        callback(now);
      } finally {
        window.__bench.scriptMs += performance.now() - begin;
        window.__bench.callbacks++;
      }
    });
}

function startPlayback(text) {
  const input = document.getElementById('text-input');
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  const countdown = document.getElementById('countdown-slider');
  countdown.value = '0';
  countdown.dispatchEvent(new Event('input', { bubbles: true }));
  document.getElementById('btn-play').click();
}

const isScrolling = () => /translateY/.test(document.getElementById('scroll-text').style.transform);

function record(durationMs) {
  const bench = window.__bench;
  const offset = () => -parseFloat(/translateY\((-?[\d.e-]+)px\)/.exec(document.getElementById('scroll-text').style.transform)[1]);
  return new Promise((resolve) => {
    const stamps = [];
    const startScript = bench.scriptMs;
    const startCallbacks = bench.callbacks;
    let startOffset = null;
    const frame = (now) => {
      if (startOffset === null) startOffset = offset();
      stamps.push(now);
      if (now - stamps[0] < durationMs) {
        bench.request(frame);
        return;
      }
      resolve({
        stamps,
        moved: offset() - startOffset,
        scriptMs: bench.scriptMs - startScript,
        callbacks: bench.callbacks - startCallbacks,
      });
    };
    bench.request(frame);
  });
}

function stopPlayback() {
  document.getElementById('btn-stop').click();
}

const isEditing = () =>
  !document.getElementById('edit-mode').classList.contains('hidden') &&
  document.getElementById('play-mode').classList.contains('hidden');

async function measure(app, words) {
  await app.exec(startPlayback, script(words));
  await until(() => app.exec(isScrolling), { what: 'the text to move' });
  await sleep(WARM_UP_MS);
  const cpuBefore = appCpuMs(app);
  const { stamps, moved, scriptMs, callbacks } = await app.execAsync(record, RECORD_MS);
  const cpuMs = appCpuMs(app) - cpuBefore;
  await app.exec(stopPlayback);
  await until(() => app.exec(isEditing), { what: 'edit mode' });

  const intervals = stamps.slice(1).map((t, i) => t - stamps[i]);
  const seconds = (stamps.at(-1) - stamps[0]) / 1000;
  emit('scroll', `${words} words`, {
    fps: intervals.length / seconds,
    'median ms': median(intervals),
    'p99 ms': percentile(intervals, 99),
    'worst ms': Math.max(...intervals),
    // The scroll loop's own callbacks; the recorder's are not counted.
    'script ms/frame': scriptMs / Math.max(1, callbacks),
    // All the app's work per drawn frame: script, style, layout, painting, compositing.
    'cpu ms/frame': cpuMs / intervals.length,
    'px/s': moved / seconds,
  });
}

await withApp(async (app) => {
  await app.exec(instrumentFrames);
  for (const words of WORD_COUNTS) await measure(app, words);
});
