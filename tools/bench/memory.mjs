// Memory of the whole process tree after load and after a minute of playing a 10,000-word script: the real app and
// Chromium's app window with the same document and script, side by side (memory hardly depends on the frame rate,
// and one minute for both keeps the run short). The bare window's figure is in the start benchmark.
import { sleep, until } from '../../tests/e2e/lib/x11.mjs';

import { emit, withApp, withChromium } from './lib/app.mjs';
import * as page from './lib/page.mjs';
import { pssMb } from './lib/procs.mjs';

const WORDS = 10000;
const SCROLL_MS = Number(process.env.QUOR_BENCH_SCROLL_SECONDS || 60) * 1000;

async function play(contender) {
  const loaded = pssMb(contender.pids());
  await page.startAndWaitForMotion(contender, WORDS, { sleep, until });
  return loaded;
}

await withApp((app) =>
  withChromium(async (chromium) => {
    const loaded = { app: await play(app), chromium: await play(chromium) };
    await sleep(SCROLL_MS);
    const scrolled = { app: pssMb(app.pids()), chromium: pssMb(chromium.pids()) };
    const label = `after ${SCROLL_MS / 1000} s scrolling MB`;
    emit('memory', 'app', { 'PSS after load MB': loaded.app, [`PSS ${label}`]: scrolled.app }, ['Chromium --app']);
    emit('memory', 'Chromium --app', { 'PSS after load MB': loaded.chromium, [`PSS ${label}`]: scrolled.chromium });
  }),
);
