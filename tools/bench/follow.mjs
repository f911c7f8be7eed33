// Following the presenter's words: the same test speech through the decoder with the script's own language model
// (as the app runs it) and with the model's general English one. Position error in words, latency from a word's
// start to the position reaching it, re-lock time after skipped sentences, decoder CPU per second of audio and the
// resident memory the decoder adds. Then the real app following a reading of the start of a 10,000-word script
// through a virtual microphone, and the same app playing the script without following: the peak memory of all its
// processes and the frame times.
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { BUILD, ROOT } from '../../tests/e2e/lib/driver.mjs';
import { withSoundServer } from '../../tests/e2e/lib/sound.mjs';
import { sleep, until } from '../../tests/e2e/lib/x11.mjs';

import { emit, withApp } from './lib/app.mjs';
import * as page from './lib/page.mjs';
import { peakPssMb } from './lib/procs.mjs';
import { frameTimes } from './lib/stats.mjs';

const PROGRAM = path.join(BUILD, 'tools/bench/quor-bench-follow');
const SPEAK = path.join(BUILD, 'tests/speech/quor-speak');
const SPEECH_SCRIPT = path.join(ROOT, 'tests/fixtures/speech/script.txt');
const SCRIPT = 'script model';
const GENERAL = 'general model';
const APP_WORDS = 10000;
// The start of the script that is read aloud: about 25 s.
const READ_WORDS = 64;
// Playing before the app is measured without following: the long script laid out, the first frames drawn.
const WARM_UP_MS = 3000;
// After the reading, for the last words to come in.
const TAIL_MS = 1500;

const round = Number(process.env.QUOR_BENCH_ROUND || 1);

function decoderRuns() {
  const runs = [
    [SCRIPT, 'script', [GENERAL]],
    [GENERAL, 'general', []],
  ];
  for (const [subject, kind, peers] of round % 2 ? runs : runs.reverse()) {
    const r = JSON.parse(execFileSync(PROGRAM, [kind], { encoding: 'utf8' }));
    emit(
      'follow',
      subject,
      {
        'clean mean error words': r.clean.meanError,
        'clean p90 error words': r.clean.p90Error,
        'clean latency p50 ms': r.clean.latencyP50,
        'clean latency p90 ms': r.clean.latencyP90,
        'skip re-lock ms': r.skip.relock,
        'skip mean error words': r.skip.meanError,
        'noise 12 dB mean error words': r.noise.meanError,
        'noise 12 dB latency p90 ms': r.noise.latencyP90,
        'CPU % of a core': r.clean.cpu * 100,
        'decoder memory MB': r.memoryMb,
      },
      peers,
    );
  }
}

// A speech of APP_WORDS words: the test speech's script over and over, so the part read aloud reads like a real one.
const SPEECH_WORDS = readFileSync(SPEECH_SCRIPT, 'utf8').split(/\s+/).filter(Boolean);
const APP_SCRIPT = Array.from(
  { length: APP_WORDS },
  (_, i) => SPEECH_WORDS[i % SPEECH_WORDS.length] + (i % 60 === 59 ? '\n\n' : ''),
).join(' ');

// The first READ_WORDS words of the app's script said by espeak-ng: raw samples and their rate.
function speakScriptStart(dir) {
  const text = APP_SCRIPT.split(/\s+/).filter(Boolean).slice(0, READ_WORDS).join(' ');
  const file = (name) => path.join(dir, name);
  writeFileSync(file('start.txt'), text);
  execFileSync(SPEAK, [file('start.txt'), file('start.raw'), file('start.events')]);
  const rate = Number(readFileSync(file('start.events'), 'utf8').split('\n')[0]);
  return { file: file('start.raw'), rate, seconds: statSync(file('start.raw')).size / 2 / rate };
}

// Frame times over `ms` and the highest memory of all the app's processes meanwhile.
async function framesAndPeakMemory(app, ms) {
  const [{ stamps }, peakMb] = await peakPssMb(app.pids, () => app.execAsync(page.recordFrames, ms));
  return { peakMb, frames: frameTimes(stamps).metrics };
}

// The same app plays the script without following, then follows the reading, for as long each time (memory rises
// and falls with the engines' garbage collection, so the peaks are compared over equal stretches).
async function appRun(speech, sound) {
  const ms = speech.seconds * 1000 + TAIL_MS;
  await withApp(
    async (app) => {
      await app.exec(page.instrumentFrames);
      await app.exec(page.startPlayback, APP_SCRIPT);
      await until(async () => (await app.exec(page.textOffset)) > 1, { timeout: 60000, what: 'the text to move' });
      await sleep(WARM_UP_MS);
      const plain = await framesAndPeakMemory(app, ms);
      await app.exec(page.stopPlayback);
      await until(() => app.exec(() => isModeSettled(editMode)), { what: 'edit mode after Stop' });

      await app.exec(page.chooseVoiceMode, 'follow');
      await app.exec(page.startPlayback, APP_SCRIPT);
      await until(() => app.exec(() => followCapture.node !== null), { timeout: 30000, what: 'following to listen' });
      const player = sound.play(speech.file, { rate: speech.rate });
      const following = await framesAndPeakMemory(app, ms);
      player.kill();
      const reached = await app.exec(() => follow.current + 1);
      await app.exec(page.stopPlayback);
      emit(
        'follow',
        'app following',
        {
          'peak PSS MB': following.peakMb,
          'PSS over the app without following MB': following.peakMb - plain.peakMb,
          ...following.frames,
          [`words reached of ${READ_WORDS} read`]: reached,
        },
        ['app without following'],
      );
      emit('follow', 'app without following', { 'peak PSS MB': plain.peakMb, ...plain.frames });
    },
    { env: { ...sound.env, QUOR_AUTOMATION_REAL_CAPTURE: '1' } },
  );
}

decoderRuns();
await withSoundServer((sound, dir) => appRun(speakScriptStart(dir), sound));
