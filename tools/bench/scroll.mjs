// Play-mode scrolling of a 10,000-word script: the real app's window against Chromium's app window with the same
// document, one after the other. Frame intervals come from the page's own display-frame callbacks; CPU time is read
// per process (and for the engines' compositing apart) from /proc in a second stretch with no callbacks of the
// bench's own, and divided by the frames the first drew in as long; forced layouts are counted in a third, since
// counting them costs script time. Then the same contender at rest, 10 s each: paused, back in edit mode, and
// while it plays on a workspace not shown and minimised; the app also in voice mode hearing silence.
import { spawn } from 'node:child_process';

import { withSoundServer } from '../../tests/e2e/lib/sound.mjs';
import { sleep, until, x } from '../../tests/e2e/lib/x11.mjs';
import { emit, withApp, withChromium } from './lib/app.mjs';
import * as page from './lib/page.mjs';
import { cpuMs, cpuMsByPart, cpuMsSince, quiet } from './lib/procs.mjs';
import { frameTimes } from './lib/stats.mjs';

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
const CPU_MS = 5000;
const IDLE_MS = Number(process.env.QUOR_BENCH_IDLE_SECONDS || 10) * 1000;
// The microphone opened, the voice hint gone.
const VOICE_SETTLE_MS = 7000;

const round = Number(process.env.QUOR_BENCH_ROUND || 1);

// Per part of the contender: its CPU time per frame (where frames are drawn) and its share of one core.
function cpuRows(parts, frames, seconds) {
  const rows = {};
  for (const [name, ms] of [...parts].sort((a, b) => b[1] - a[1])) {
    if (ms <= 0) continue;
    if (frames) rows[`cpu ms/frame, ${name}`] = ms / frames;
    rows[`cpu % of a core, ${name}`] = ms / seconds / 10;
  }
  return rows;
}

async function measureScroll(contender, subject, peers) {
  await contender.exec(page.instrumentFrames);
  await contender.exec(page.watchHintFade);
  await page.startAndWaitForMotion(contender, WORDS, { sleep, until }, SECTIONS, CUES);
  await sleep(WARM_UP_MS);
  const startOffset = await contender.exec(page.textOffset);
  const { stamps, scriptMs, callbacks } = await contender.execAsync(page.recordFrames, RECORD_MS);
  const moved = (await contender.exec(page.textOffset)) - startOffset;
  // The CPU time in a stretch of its own: the recorder asks for every display frame, which would make an engine
  // update the page on frames its document lets pass.
  const cpuBefore = cpuMsByPart(contender.pids());
  const cpuStart = performance.now();
  await sleep(CPU_MS);
  const parts = cpuMsSince(cpuBefore, cpuMsByPart(contender.pids()));
  const cpuSeconds = (performance.now() - cpuStart) / 1000;
  const cpu = [...parts.values()].reduce((a, b) => a + b, 0);
  const fadeAt = await contender.exec(page.hintFadeAt);
  await contender.exec(page.instrumentLayouts);
  const layouts = await contender.execAsync(page.recordFrames, LAYOUT_MS);

  const { intervals, seconds, fps, metrics } = frameTimes(stamps);
  // Per displayed frame: the frames the recorder saw drawn per second, over the CPU stretch's length.
  const cpuFrames = fps * cpuSeconds;
  const frames = Math.max(1, layouts.stamps.length - 1);
  // The frames that end during the hint's fade, and the one after it.
  const fading = fadeAt === null ? [] : intervals.filter((_, i) => stamps[i + 1] >= fadeAt && stamps[i] <= fadeAt + HINT_FADE_MS);
  emit('scroll', subject, {
    ...metrics,
    // The document's own callbacks; the recorder's are not counted.
    'script ms/frame': scriptMs / Math.max(1, callbacks),
    // All the contender's work per drawn frame: script, style, layout, painting, compositing.
    'cpu ms/frame': cpu / cpuFrames,
    'cpu % of a core': cpu / cpuSeconds / 10,
    'forced layouts/frame': layouts.forced / frames,
    'layout reads/frame': layouts.reads / frames,
    'px/s': moved / seconds,
    ...(fading.length && { 'worst frame ms in the hint fade': Math.max(...fading) }),
  }, peers);
  // Process models differ, so the parts are shown side by side without a ratio.
  emit('scroll', `${subject}, by process`, cpuRows(parts, cpuFrames, cpuSeconds));
}

// CPU over IDLE_MS once the contender has settled, as a share of one core.
async function idleShare(contender) {
  await quiet(contender.pids);
  const before = cpuMs(contender.pids());
  await sleep(IDLE_MS);
  return (cpuMs(contender.pids()) - before) / IDLE_MS * 100;
}

// Minimising is the window manager's job: one runs for this stretch only, so the frames above are drawn without one.
async function withWindowManager(fn) {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await sleep(1000);
  try {
    return await fn();
  } finally {
    wm.kill();
    await new Promise((resolve) => (wm.exitCode === null ? wm.once('exit', resolve) : resolve()));
  }
}

// The window left playing on the first of two workspaces while the second one is shown; the window manager hides
// it as it would on a desktop. Back on the first, the text moves again before the next row.
async function onAnotherWorkspace(contender) {
  await x('xdotool', 'set_num_desktops', '2');
  await until(async () => (await x('xdotool', 'get_num_desktops')) === '2', { what: 'a second workspace' });
  await x('xdotool', 'set_desktop', '1');
  try {
    return await idleShare(contender);
  } finally {
    await x('xdotool', 'set_desktop', '0');
    await sleep(1000);
  }
}

// Voice mode ("Pause when silent") hearing a silent microphone through the real capture path, the text still: the
// app only, which gets the sound server's address from the start. Its rows by process show where the share goes.
async function voiceInSilence(app, subject) {
  await app.exec(page.chooseVoiceMode, 'pause');
  await app.exec(page.startPlayback, page.script(300));
  await until(() => app.exec(() => analyser !== null), { timeout: 15000, what: 'the microphone to open' });
  await sleep(VOICE_SETTLE_MS);
  const before = cpuMsByPart(app.pids());
  await sleep(IDLE_MS);
  const parts = cpuMsSince(before, cpuMsByPart(app.pids()));
  await app.exec(page.stopPlayback);
  await until(() => app.exec(() => isModeSettled(editMode)), { what: 'edit mode after Stop' });
  await app.exec(page.chooseVoiceMode, null);
  const seconds = IDLE_MS / 1000;
  emit('idle', `${subject}, voice mode in silence, by process`, cpuRows(parts, null, seconds));
  return [...parts.values()].reduce((a, b) => a + b, 0) / seconds / 10;
}

async function measureIdle(contender, subject, peers, minimise, { voice = false } = {}) {
  await contender.exec(() => document.getElementById('btn-pause').click());
  const paused = await idleShare(contender);
  await contender.exec(page.stopPlayback);
  const edit = await idleShare(contender);
  const silence = voice ? await voiceInSilence(contender, subject) : undefined;
  await page.startAndWaitForMotion(contender, WORDS, { sleep, until });
  const [elsewhere, minimised] = await withWindowManager(async () => {
    const share = await onAnotherWorkspace(contender);
    await minimise();
    return [share, await idleShare(contender)];
  });
  emit('idle', subject, {
    'paused, cpu %': paused,
    'edit mode, cpu %': edit,
    'on another workspace while playing, cpu %': elsewhere,
    'minimised while playing, cpu %': minimised,
    ...(voice && { 'voice mode in silence, cpu %': silence }),
  }, peers);
}

const runs = [
  () => withSoundServer((sound) => withApp(async (app) => {
    await measureScroll(app, 'app', ['Chromium --app']);
    await measureIdle(app, 'app', ['Chromium --app'], () => app.click('#btn-minimize'), { voice: true });
  }, { env: { ...sound.env, QUOR_AUTOMATION_REAL_CAPTURE: '1' } })),
  () => withChromium(async (chromium) => {
    await measureScroll(chromium, 'Chromium --app');
    await measureIdle(chromium, 'Chromium --app', [], async () => {
      const id = await until(() => x('xdotool', 'search', '--onlyvisible', '--class', 'chromium').then((out) => out.split('\n')[0]), {
        what: "Chromium's window",
      });
      await x('xdotool', 'windowminimize', '--sync', id);
    });
  }),
];
// Alternate who goes first, so a slow stretch of the machine does not always hit the same one.
for (const run of round % 2 ? runs : runs.reverse()) await run();
