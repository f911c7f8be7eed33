// The automatic voice threshold hearing real speech over a steady noise bed (espeak-ng, sox), through Chromium's
// capture and the real analyser, in real time. The noise lies above the fixed default threshold, so with it the text
// never stops; the learned threshold lets the text move with the speech and stop in the 1 s pauses between phrases.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openApp } from './harness.mjs';

const RATE = 22050;
const PHRASES = ['Good evening and welcome to the show', 'Tonight we have the news', 'and the weather for the weekend'];
const DEFAULT_THRESHOLD = 15;
const SILENCE_DELAY = 300;
// Learning needs a moment; the frames before this are not judged.
const WARM_UP_MS = 2500;

let dir;
let browser;
const apps = {};

function makeNoisySpeech() {
  const file = (name) => join(dir, name);
  const format = ['-r', String(RATE), '-c', '1', '-b', '16'];
  PHRASES.forEach((text, i) => {
    execFileSync('espeak-ng', ['-s', '170', '-w', file(`raw${i}.wav`), text]);
    execFileSync('sox', [file(`raw${i}.wav`), ...format, file(`phrase${i}.wav`),
      'silence', '1', '0.01', '0.5%', 'reverse', 'silence', '1', '0.01', '0.5%', 'reverse']);
  });
  execFileSync('sox', ['-n', ...format, file('pause.wav'), 'trim', '0', '1']);
  execFileSync('sox', ['phrase0.wav', 'pause.wav', 'phrase1.wav', 'pause.wav', 'phrase2.wav', 'pause.wav'].map(file).concat(file('speech.wav')));
  const seconds = execFileSync('soxi', ['-D', file('speech.wav')], { encoding: 'utf8' }).trim();
  // -R: the same noise every run.
  execFileSync('sox', ['-R', '-n', ...format, file('noise.wav'), 'synth', seconds, 'pinknoise', 'vol', '0.1']);
  execFileSync('sox', ['-m', file('speech.wav'), file('noise.wav'), file('noisy.wav')]);
  return file('noisy.wav');
}

const storage = (autoThreshold) => ({
  'quorprompter-onboarding-seen': '1',
  'quorprompter-voice-hint-seen': '1',
  'quorprompter-text': Array.from({ length: 200 }, (_, i) => `Line ${i + 1} of the evening news.`).join('\n'),
  'quorprompter-settings': { countdownSeconds: 0, preferVoiceMode: true },
  'quorprompter-presenter': { autoThreshold },
});

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'quor-noisy-speech-'));
  browser = await launchBrowser({ audioFile: makeNoisySpeech() });
  apps.fixed = await openApp(browser, { storage: storage(false) });
  apps.auto = await openApp(browser, { storage: storage(true) });
});

after(async () => {
  for (const app of Object.values(apps)) await app?.close();
  await browser?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Every frame's mean as the document read it, whether it counted as speech, and where the text was.
async function recordFrames(page) {
  await page.evaluate(() => {
    window.voiceFrames = [];
    const read = AnalyserNode.prototype.getByteFrequencyData;
    AnalyserNode.prototype.getByteFrequencyData = function (bins) {
      read.call(this, bins);
      window.lastMean = bins.reduce((sum, b) => sum + b, 0) / bins.length;
    };
    const check = checkVoiceLevel;
    window.checkVoiceLevel = () => {
      check();
      if (analyser) voiceFrames.push({ t: performance.now(), mean: window.lastMean, speaking: isSpeaking, y: scrollY });
    };
  });
}

// The pauses between phrases: runs of at least 600 ms in which no frame is clearly louder than the noise. A run cut
// by the start or the end of the recording is not a whole pause and is left out.
function pauses(frames, noise) {
  const list = [];
  let run = [];
  frames.forEach((f, i) => {
    if (f.mean < noise + 6) {
      run.push(f);
      if (i < frames.length - 1) return;
    }
    const whole = run.length && run[0] !== frames[0] && run.at(-1) !== frames.at(-1);
    if (whole && run.at(-1).t - run[0].t >= 600) list.push(run);
    run = [];
  });
  return list;
}

test('the automatic threshold moves the text with speech over noise and stops it in the pauses, where the fixed default never stops', async () => {
  await Promise.all(Object.values(apps).map((app) => recordFrames(app.page)));
  await Promise.all(Object.values(apps).map((app) => app.page.click('#btn-play')));
  // One pass of the file and more, wherever in it the capture began.
  await apps.auto.page.waitForTimeout(WARM_UP_MS + 9000);
  const results = {};
  for (const [name, app] of Object.entries(apps)) {
    const frames = await app.page.evaluate(() => voiceFrames);
    const start = frames[0].t + WARM_UP_MS;
    results[name] = frames.filter((f) => f.t >= start);
  }
  const trace = (frames) => frames.map((f) => `${Math.round(f.mean)}${f.speaking ? 'S' : '.'}`).join(' ');

  // The noise alone: the quietest tenth of what the microphone heard, well above the default threshold.
  const means = results.auto.map((f) => f.mean).sort((a, b) => a - b);
  const noise = means[Math.floor(means.length * 0.1)];
  assert.ok(noise > DEFAULT_THRESHOLD + 3, `noise at ${noise}`);

  // With the fixed default the text runs through every pause.
  const fixedPauses = pauses(results.fixed, noise);
  assert.ok(fixedPauses.length >= 2, trace(results.fixed));
  for (const run of fixedPauses) assert.ok(run.every((f) => f.speaking), trace(run));

  // With the learned threshold it stops in each pause, 300 ms after the speech, until the next phrase.
  const frames = results.auto;
  const autoPauses = pauses(frames, noise);
  assert.ok(autoPauses.length >= 2, trace(frames));
  for (const run of autoPauses) {
    // The allowance above 300 ms is for a busy machine, whose timers fire late.
    const settled = run.filter((f) => f.t - run[0].t >= SILENCE_DELAY + 250);
    assert.ok(settled.length > 5 && settled.every((f) => !f.speaking), trace(run));
    assert.ok(settled.at(-1).y === settled[0].y, trace(run));
  }
  // And it moves while the speech is clearly there.
  const loud = frames.filter((f) => f.mean > noise + 15);
  assert.ok(loud.length > 60, trace(frames));
  assert.ok(loud.filter((f) => f.speaking).length >= loud.length * 0.9, trace(frames));
  assert.ok(frames.at(-1).y - frames[0].y > 20);

  // The level fill shows the learned floor; the stored threshold is untouched.
  const { page } = apps.auto;
  const shown = await page.evaluate(() => ({
    floor: parseFloat(btnVoice.style.getPropertyValue('--noise-floor')),
    marked: btnVoice.classList.contains('noise-floor'),
    vadThreshold,
    stored: localStorage.getItem('quorprompter-settings'),
  }));
  assert.ok(Math.abs(shown.floor - (noise * 100) / 80) < 10, `${shown.floor}% for a noise of ${noise}`);
  assert.equal(shown.marked, true);
  assert.equal(shown.vadThreshold, DEFAULT_THRESHOLD);
  assert.equal(shown.stored, JSON.stringify({ countdownSeconds: 0, preferVoiceMode: true }));

  // Stopping forgets what was learned: the next room may be another.
  await page.click('#btn-stop');
  assert.deepEqual(await page.evaluate(() => [noiseFloor, btnVoice.classList.contains('noise-floor')]), [null, false]);
  for (const app of Object.values(apps)) assert.deepEqual(app.errors, []);
});
