// "Follow my words" in the real app, hearing a reading through a real capture path: the test starts its own sound
// server with a null sink whose sound a virtual microphone picks up, plays an espeak-ng reading into the sink, and
// the automation build, started without WebKit's stand-in devices, captures that microphone like any other. The
// reading has a pause (the text must hold) and skips a sentence (the text must catch up); Stop must leave nothing
// recording on the sound server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chooseVoiceMode, startPlayback } from '../../tools/bench/lib/page.mjs';

import { isolatedHome, launchPlaced } from './lib/driver.mjs';
import { keepCaptureStreams } from './lib/page.mjs';
import { startSoundServer } from './lib/sound.mjs';
import { sleep, until } from './lib/x11.mjs';

const SENTENCES = [
  'Good evening and welcome to the program, where we talk about the week ahead.',
  'Tonight we look at the weather, the roads and the markets before the weekend.',
  'The morning will start cold and clear across the north of the country.',
  'Later in the day a band of rain moves in from the west with strong winds.',
  'Drivers should expect long delays on the main roads during the evening rush.',
  'In the markets, prices for bread and milk rose again this month.',
  'Shops say that people are buying less and saving more for the holidays.',
  'That is all for tonight, thank you for watching and good night.',
];
// What is read: the first three sentences, a pause, the fourth, then the fifth is skipped.
const READING = [0, 1, 2, 'pause', 3, 5, 6, 7];
const PAUSE_SECONDS = 4;
const RATE = 22050;
// From a word being spoken to the text having reached it: the recogniser's latency and the glide, with room for a
// loaded test machine.
const SLACK_MS = 2500;

// Index ranges of each sentence's words, split at white space as the page splits them.
const WORD = /\S+/g;
const ranges = [];
for (const sentence of SENTENCES) {
  const first = ranges.length ? ranges.at(-1).end : 0;
  ranges.push({ first, end: first + [...sentence.matchAll(WORD)].length });
}

// The reading as one file, and when each read sentence starts and ends in it (seconds).
function makeReading(dir) {
  const file = (name) => join(dir, name);
  const format = ['-r', String(RATE), '-c', '1', '-b', '16'];
  const parts = [];
  const times = {};
  let at = 0.5;
  execFileSync('sox', ['-n', ...format, file('lead.wav'), 'trim', '0', String(at)]);
  parts.push(file('lead.wav'));
  for (const step of READING) {
    if (step === 'pause') {
      execFileSync('sox', ['-n', ...format, file('pause.wav'), 'trim', '0', String(PAUSE_SECONDS)]);
      parts.push(file('pause.wav'));
      times.pause = { start: at, end: at + PAUSE_SECONDS };
      at += PAUSE_SECONDS;
      continue;
    }
    execFileSync('espeak-ng', ['-s', '150', '-w', file(`raw${step}.wav`), SENTENCES[step]]);
    execFileSync('sox', [file(`raw${step}.wav`), ...format, file(`s${step}.wav`)]);
    const seconds = Number(execFileSync('soxi', ['-D', file(`s${step}.wav`)], { encoding: 'utf8' }));
    times[step] = { start: at, end: at + seconds };
    at += seconds;
    parts.push(file(`s${step}.wav`));
  }
  execFileSync('sox', [...parts, file('reading.wav')]);
  return { file: file('reading.wav'), times, seconds: at };
}

describe('follow my words', () => {
  let dir;
  let reading;
  let sound;
  let app;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'quor-follow-'));
    reading = makeReading(dir);
    sound = await startSoundServer(dir);
    app = await launchPlaced({ home: isolatedHome(), env: { ...sound.env, QUOR_AUTOMATION_REAL_CAPTURE: '1' } });
  });

  after(async () => {
    await app?.quit();
    app?.home.remove();
    sound?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('the text follows the reading, holds in the pause, catches up after the skipped sentence; Stop closes the microphone', async () => {
    await app.exec(keepCaptureStreams);
    await app.exec(chooseVoiceMode, 'follow');
    await app.exec(startPlayback, SENTENCES.join(' '));
    await until(() => app.exec(() => followCapture.node !== null), { timeout: 15000, what: 'following to listen' });
    assert.equal(sound.recordings(), 1, 'the app records from the virtual microphone');

    // Where the page is every 50 ms, on its own clock; `start` is the moment the reading begins to play.
    const start = await app.exec(() => {
      window.__e2eTrace = [];
      setInterval(() => __e2eTrace.push([performance.now(), follow.current, scrollY]), 50);
      return performance.now();
    });
    const player = sound.play(reading.file);
    await sleep(reading.seconds * 1000 + SLACK_MS);
    player.kill();
    const trace = (await app.exec(() => __e2eTrace)).map(([t, word, y]) => ({ t: (t - start) / 1000, word, y }));
    const at = (seconds) => trace.filter((s) => s.t <= seconds).at(-1);
    const report = JSON.stringify({ times: reading.times, ranges, trace: trace.filter((_, i) => i % 10 === 0) });

    assert.equal(await app.exec(() => [scrollMode, followNotice.classList.contains('hidden')].join()), 'follow,true', report);
    // Forward only, in words and on screen.
    for (let i = 1; i < trace.length; i++) {
      assert.ok(trace[i].word >= trace[i - 1].word && trace[i].y >= trace[i - 1].y - 0.01, `back at ${trace[i].t}s: ${report}`);
    }
    // The first three sentences were followed to their end, and the text moved.
    const paused = at(reading.times.pause.start + SLACK_MS / 1000);
    assert.ok(paused.word >= ranges[2].end - 4 && paused.word < ranges[3].first + 1, `after the first part: ${report}`);
    assert.ok(paused.y > 0, `the text moved: ${report}`);
    // In the pause, once the last words are in, nothing moves.
    const held = trace.filter((s) => s.t >= reading.times.pause.start + SLACK_MS / 1000 && s.t <= reading.times.pause.end);
    assert.ok(held.length > 10 && held.every((s) => s.word === held[0].word && s.y === held[0].y), `held: ${report}`);
    // After the skipped sentence the reading is found again: the last sentence is reached.
    const end = trace.at(-1);
    assert.ok(end.word >= ranges[7].first + 3, `caught up: ${report}`);
    assert.ok(end.y > paused.y, `the text moved on: ${report}`);

    await app.exec(() => {
      window.__e2eContext = audioContext;
    });
    await app.click('#btn-stop');
    await until(() => app.exec(() => window.__e2eContext.state === 'closed'), { timeout: 5000, what: 'the audio context to close' });
    assert.deepEqual(
      await app.exec(() => [scrollMode, audioStream, audioContext, window.__e2eStreams.flatMap((s) => s.getTracks()).map((t) => t.readyState)]),
      ['manual', null, null, ['ended']]
    );
    await until(() => sound.recordings() === 0, { timeout: 5000, what: 'no recording left on the sound server' });
    assert.deepEqual(await app.pageErrors(), []);
  });
});
