// Following the presenter's words: the same test speech through the decoder with the script's own language model
// (as the app runs it) and with the model's general English one. Position error in words, latency from a word's
// start to the position reaching it, re-lock time after skipped sentences, decoder CPU per second of audio and the
// resident memory the decoder adds. (Scrolling frame times while following belong to the document's side: the
// scroll benchmark measures them once the page follows positions.)
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { BUILD } from '../../tests/e2e/lib/driver.mjs';

import { emit } from './lib/app.mjs';

const PROGRAM = path.join(BUILD, 'tools/bench/quor-bench-follow');
const SCRIPT = 'script model';
const GENERAL = 'general model';

const round = Number(process.env.QUOR_BENCH_ROUND || 1);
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
