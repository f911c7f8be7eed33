// Cold start to the first painted document: the app's own binary, Chromium's app window with the same document and
// a bare WebKitGTK window (the engine's floor), each with a fresh home, with a compositing manager and without one.
// quor-bench-first-paint starts each and reads the screen where its window is until it shows content. With the
// compositor, the process tree's memory is also taken once the window has settled.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { BUILD, PRODUCT_BIN, appEnv, isolatedHome, noRunningInstance } from '../../tests/e2e/lib/driver.mjs';
import { sleep } from '../../tests/e2e/lib/x11.mjs';

import { emit, withCompositor } from './lib/app.mjs';
import { chromiumArgs, chromiumProfile } from './lib/chromium.mjs';
import { endGroup, processTree, pssMb } from './lib/procs.mjs';

const FIRST_PAINT = path.join(BUILD, 'tools/bench/quor-bench-first-paint');
const BARE = path.join(BUILD, 'tools/bench/quor-bench-bare-window');
const SETTLE_MS = 2000;

const CHROMIUM = 'Chromium --app';
const BARE_SUBJECT = 'bare WebKitGTK';
const CONTENDERS = [
  { subject: 'app', peers: [CHROMIUM, BARE_SUBJECT], command: () => [PRODUCT_BIN] },
  { subject: CHROMIUM, peers: [], command: (home) => ['chromium', ...chromiumArgs(home.chromium.dir)] },
  { subject: BARE_SUBJECT, peers: [CHROMIUM], command: () => [BARE] },
  { subject: `${BARE_SUBJECT}, translucent`, peers: [CHROMIUM], command: () => [BARE, '--translucent'] },
];

function freshHome() {
  const home = isolatedHome();
  home.chromium = chromiumProfile();
  for (const [name, value] of Object.entries(process.env)) if (name.startsWith('WEBKIT_')) home.env[name] = value;
  return home;
}

async function launchOnce(contender, composited) {
  await noRunningInstance();
  const home = freshHome();
  const proc = spawn(FIRST_PAINT, ['--', ...contender.command(home)], {
    env: appEnv(home),
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  let group = null; // the contender leads a process group of its own
  try {
    const line = await new Promise((resolve) => {
      createInterface({ input: proc.stdout }).once('line', resolve);
      proc.once('exit', () => resolve('{"error":"the first-paint reader ended"}'));
    });
    const result = JSON.parse(line);
    group = result.pid;
    if (result.error) throw new Error(`${contender.subject}: ${result.error}`);
    const suffix = composited ? '' : ', no compositor';
    const metrics = { 'first paint ms': result.paintedMs, 'window mapped ms': result.mappedMs };
    if (composited) {
      await sleep(SETTLE_MS);
      metrics['PSS after load MB'] = pssMb(processTree(result.pid));
    }
    emit('start', contender.subject + suffix, metrics, contender.peers.map((p) => p + suffix));
  } finally {
    if (group) await endGroup(group, exited);
    proc.kill();
    await exited;
    home.remove();
    home.chromium.remove();
  }
}

const round = Number(process.env.QUOR_BENCH_ROUND || 1);
// A different order every round, so no contender always follows the same one.
const order = CONTENDERS.map((_, i) => CONTENDERS[(i + round) % CONTENDERS.length]);
await withCompositor(async () => {
  for (const contender of order) await launchOnce(contender, true);
});
// Without a compositor a translucent window is drawn opaque: the translucent bare window would repeat the other.
for (const contender of order.filter((c) => !c.subject.endsWith('translucent'))) await launchOnce(contender, false);
