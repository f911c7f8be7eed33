// Play-mode scrolling of a 10,000-word script: the real app's window against Chromium's app window with the same
// document, one after the other. Frame intervals come from the page's own display-frame callbacks; forced layouts
// are counted in a second stretch, since counting them costs script time.
import { sleep, until } from '../../tests/e2e/lib/x11.mjs';

import { emit, withApp, withChromium } from './lib/app.mjs';
import * as page from './lib/page.mjs';
import { cpuMs } from './lib/procs.mjs';
import { median, percentile } from './lib/stats.mjs';

// QUOR_BENCH_WORDS measures another script length (the default is a long speech); QUOR_BENCH_SECTIONS and
// QUOR_BENCH_CUES give it that many section titles and cues, shown as such.
const WORDS = Number(process.env.QUOR_BENCH_WORDS || 10000);
const SECTIONS = Number(process.env.QUOR_BENCH_SECTIONS || 0);
const CUES = Number(process.env.QUOR_BENCH_CUES || 0);
const WARM_UP_MS = 1500;
// Long enough to take in the voice hint's fade-out, 6 s after playback begins.
const RECORD_MS = 6000;
const HINT_FADE_MS = 200;
const LAYOUT_MS = 2000;

async function measure(contender, subject, peers) {
  await contender.exec(page.instrumentFrames);
  await contender.exec(page.watchHintFade);
  await page.startAndWaitForMotion(contender, WORDS, { sleep, until }, SECTIONS, CUES);
  await sleep(WARM_UP_MS);
  const startOffset = await contender.exec(page.textOffset);
  const cpuBefore = cpuMs(contender.pids());
  const { stamps, scriptMs, callbacks } = await contender.execAsync(page.recordFrames, RECORD_MS);
  const cpu = cpuMs(contender.pids()) - cpuBefore;
  const moved = (await contender.exec(page.textOffset)) - startOffset;
  const fadeAt = await contender.exec(page.hintFadeAt);
  await contender.exec(page.instrumentLayouts);
  const layouts = await contender.execAsync(page.recordFrames, LAYOUT_MS);
  await contender.exec(page.stopPlayback);

  const intervals = stamps.slice(1).map((t, i) => t - stamps[i]);
  const seconds = (stamps.at(-1) - stamps[0]) / 1000;
  const frames = Math.max(1, layouts.stamps.length - 1);
  // The frames that end during the hint's fade, and the one after it.
  const fading = fadeAt === null ? [] : intervals.filter((_, i) => stamps[i + 1] >= fadeAt && stamps[i] <= fadeAt + HINT_FADE_MS);
  emit('scroll', subject, {
    fps: intervals.length / seconds,
    'median frame ms': median(intervals),
    'p99 frame ms': percentile(intervals, 99),
    'worst frame ms': Math.max(...intervals),
    // The document's own callbacks; the recorder's are not counted.
    'script ms/frame': scriptMs / Math.max(1, callbacks),
    // All the contender's work per drawn frame: script, style, layout, painting, compositing.
    'cpu ms/frame': cpu / intervals.length,
    'forced layouts/frame': layouts.forced / frames,
    'layout reads/frame': layouts.reads / frames,
    'px/s': moved / seconds,
    ...(fading.length && { 'worst frame ms in the hint fade': Math.max(...fading) }),
  }, peers);
}

const round = Number(process.env.QUOR_BENCH_ROUND || 1);
const runs = [
  () => withApp((app) => measure(app, 'app', ['Chromium --app'])),
  () => withChromium((chromium) => measure(chromium, 'Chromium --app')),
];
// Alternate who goes first, so a slow stretch of the machine does not always hit the same one.
for (const run of round % 2 ? runs : runs.reverse()) await run();
