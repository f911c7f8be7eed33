// Voice mode hearing real speech: Chromium's capture plays a spoken WAV file (espeak-ng, sox) as the microphone,
// through the real analyser, in real time. The speech has a 150 ms gap, which the text must cross without stopping,
// and a 600 ms gap, where it must stop 300 ms after the speech does.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openApp } from './harness.mjs';

const RATE = 22050;
const PHRASES = ['Good evening and welcome', 'to the show', 'Tonight we have news'];
const SILENCE_DELAY = 300;
const THRESHOLD = 15;

let dir;
let browser;
let app;

// Each phrase trimmed of espeak's own leading and trailing silence, so the gaps are exactly the ones put in.
function makeSpeech() {
  const file = (name) => join(dir, name);
  const silence = (name, seconds) => execFileSync('sox', ['-n', '-r', String(RATE), '-c', '1', '-b', '16', file(name), 'trim', '0', String(seconds)]);
  PHRASES.forEach((text, i) => {
    execFileSync('espeak-ng', ['-s', '170', '-w', file(`raw${i}.wav`), text]);
    execFileSync('sox', [file(`raw${i}.wav`), '-r', String(RATE), '-c', '1', '-b', '16', file(`phrase${i}.wav`),
      'silence', '1', '0.01', '0.5%', 'reverse', 'silence', '1', '0.01', '0.5%', 'reverse']);
  });
  silence('gap150.wav', 0.15);
  silence('gap600.wav', 0.6);
  silence('tail.wav', 1);
  const speech = file('speech.wav');
  execFileSync('sox', ['phrase0.wav', 'gap150.wav', 'phrase1.wav', 'gap600.wav', 'phrase2.wav', 'tail.wav'].map(file).concat(speech));
  return speech;
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'quor-speech-'));
  browser = await launchBrowser({ audioFile: makeSpeech() });
  const script = Array.from({ length: 80 }, (_, i) => `Line ${i + 1} of the evening news.`).join('\n');
  app = await openApp(browser, {
    storage: {
      'quorprompter-onboarding-seen': '1',
      'quorprompter-voice-hint-seen': '1',
      'quorprompter-text': script,
      'quorprompter-settings': { countdownSeconds: 0, preferVoiceMode: true, vadThreshold: THRESHOLD },
    },
  });
});

after(async () => {
  await app?.close();
  await browser?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Splits the frames into runs of loud and quiet ones.
function runs(frames) {
  const list = [];
  for (const frame of frames) {
    const last = list[list.length - 1];
    if (last && last.loud === frame.loud) last.frames.push(frame);
    else list.push({ loud: frame.loud, frames: [frame] });
  }
  return list;
}

test('speech moves the text, a 150 ms gap does not stop it, and a 600 ms gap stops it 300 ms after the speech', async () => {
  const { page } = app;
  // Every frame's mean as the level check computed it, whether speech was detected, and where the text was.
  await page.evaluate(() => {
    window.voiceFrames = [];
    const check = checkVoiceLevel;
    window.checkVoiceLevel = () => {
      check();
      if (!analyser) return;
      const level = parseFloat(btnVoice.style.getPropertyValue('--mic-level'));
      voiceFrames.push({ t: performance.now(), mean: window.lastMean, speaking: isSpeaking, y: scrollY, level });
    };
  });
  // The mean itself, taken from the bytes the document reads.
  await page.evaluate(() => {
    const read = AnalyserNode.prototype.getByteFrequencyData;
    AnalyserNode.prototype.getByteFrequencyData = function (bins) {
      read.call(this, bins);
      window.lastMean = bins.reduce((sum, b) => sum + b, 0) / bins.length;
    };
  });
  await page.click('#btn-play');
  // One pass of the file and its longest gap again, wherever in the file the capture began.
  await page.waitForTimeout(6000);
  const frames = (await page.evaluate(() => window.voiceFrames)).map((f) => ({ ...f, loud: f.mean > THRESHOLD }));
  const trace = () => runs(frames).map((r) => `${r.loud ? 'loud' : 'quiet'} ${r.frames.map((f) => (f.speaking ? 'S' : '.')).join('')}`).join('\n');

  // The level display shows the mean, and the text moves exactly on the frames that heard speech.
  assert.ok(frames.some((f) => f.level > 50), trace());
  for (const f of frames) assert.equal(f.level, Math.min(100, Math.round((f.mean * 100) / 80)));
  frames.slice(0, -1).forEach((f, i) => assert.equal(frames[i + 1].y - f.y, f.speaking ? 3 * 0.125 : 0, trace()));
  assert.ok(frames.filter((f) => f.loud).every((f) => f.speaking), trace());

  // Each gap between two stretches of speech, measured from the first quiet frame to the next loud one.
  const gaps = [];
  const list = runs(frames);
  for (let i = 1; i < list.length - 1; i++) {
    if (list[i].loud) continue;
    const lastLoud = list[i - 1].frames.at(-1);
    const quiet = list[i].frames;
    gaps.push({ lastLoud, quiet, length: list[i + 1].frames[0].t - quiet[0].t });
  }
  const short = gaps.filter((g) => g.length < SILENCE_DELAY);
  const long = gaps.filter((g) => g.length >= 450);
  assert.ok(short.some((g) => g.length >= 100), `the 150 ms gap\n${trace()}`);
  assert.ok(long.some((g) => g.length < 900), `the 600 ms gap\n${trace()}`);
  for (const g of short) assert.ok(g.quiet.every((f) => f.speaking), `a short gap stopped the text\n${trace()}`);
  for (const g of long) {
    const stop = g.quiet.findIndex((f) => !f.speaking);
    assert.ok(stop > 0, trace());
    // Never before 300 ms, and on the first frame after it: the last frame that still moved came before 300 ms
    // (plus a busy machine's late timer). A frame that comes late itself doesn't count against the text.
    assert.ok(g.quiet[stop].t - g.quiet[0].t >= SILENCE_DELAY, trace());
    const lastMoved = g.quiet[stop - 1].t - g.lastLoud.t;
    assert.ok(lastMoved <= SILENCE_DELAY + 80, `still moving ${lastMoved} ms after the speech\n${trace()}`);
    assert.ok(g.quiet.slice(stop).every((f) => !f.speaking), trace());
  }
  assert.deepEqual(app.errors, []);
});
