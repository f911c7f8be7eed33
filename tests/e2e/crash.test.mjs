// Crash safety: typing in the real app, then SIGKILL to every process of it (host, WebKit's web and network
// processes) at a random moment, a restart on the same data, and a look at what the script field kept.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { test } from 'node:test';

import { isolatedHome, launch } from './lib/driver.mjs';
import { sleep, until } from './lib/x11.mjs';

const KILLS = 20;
// WebKit's network process writes local storage to disk in transactions it commits 500 ms after their first write,
// and offers no way to commit sooner: whatever was stored in that window dies with it. The bound is that window
// plus the way of a key from WebDriver through the host and the web process into storage.
const ENGINE_COMMIT_MS = 500;
const KEY_DELIVERY_MS = 200;
const MAX_LOSS_MS = ENGINE_COMMIT_MS + KEY_DELIVERY_MS;
// Kills fall inside a burst's first commit window and a little past its end.
const KILL_AFTER_MS = [100, 100 + 1.2 * ENGINE_COMMIT_MS];

function procStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { pid, comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), state: rest[0], ppid: +rest[1] };
  } catch {
    return null;
  }
}

// The driver and everything it started: the app's host process and WebKit's helpers.
function processTree(root) {
  const all = readdirSync('/proc').filter((e) => /^\d+$/.test(e)).map((e) => procStat(+e)).filter(Boolean);
  const tree = [];
  const parents = [root];
  while (parents.length) {
    const pid = parents.pop();
    const p = all.find((q) => q.pid === pid);
    if (p) tree.push(p);
    parents.push(...all.filter((q) => q.ppid === pid).map((q) => q.pid));
  }
  return tree;
}

const alive = (pid) => {
  const p = procStat(pid);
  return p !== null && p.state !== 'Z';
};

// SIGKILL to the whole tree at once; resolves with the moment of the kill and the names of what was killed.
async function killAll(app) {
  const tree = processTree(app.driver.proc.pid);
  const at = performance.now();
  for (const p of tree) {
    try {
      process.kill(p.pid, 'SIGKILL');
    } catch {}
  }
  await until(() => tree.every((p) => !alive(p.pid)), { timeout: 5000, what: 'every killed process to end' });
  return { at, names: tree.map((p) => p.comm) };
}

// One key press and release per request, so each character has the moment it was typed.
function pressKey(app, ch) {
  const actions = [{ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch }];
  return app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

// Types `burst` until the kill; returns when each typed character was sent and the kill's record.
async function typeUntilKilled(app, burst, killAfter) {
  const typedAt = [];
  let kill = null;
  const killed = sleep(killAfter).then(async () => (kill = await killAll(app)));
  for (const ch of burst) {
    if (kill) break;
    typedAt.push(performance.now());
    if (!(await pressKey(app, ch).then(() => true, () => false))) break;
  }
  await killed;
  return { typedAt: typedAt.filter((t) => t < kill.at), kill };
}

const field = (app) => app.exec(() => document.getElementById('text-input').value);

test(`a kill of every app process loses no more than the engine's last commit window (${KILLS} kills)`, async (t) => {
  const home = isolatedHome();
  const losses = [];
  let app;
  try {
    app = await launch({ home });
    let kept = '';
    for (let round = 0; round < KILLS; round++) {
      // Put the caret at the end of what survived, then type on.
      await app.exec(() => {
        const input = document.getElementById('text-input');
        input.focus();
        input.setSelectionRange(input.value.length, input.value.length);
      });
      const burst = Array.from({ length: 400 }, (_, i) => String.fromCharCode(97 + ((round + i) % 26))).join('');
      const killAfter = KILL_AFTER_MS[0] + Math.random() * (KILL_AFTER_MS[1] - KILL_AFTER_MS[0]);
      const { typedAt, kill } = await typeUntilKilled(app, burst, killAfter);
      for (const name of ['quorprompter-au', 'WebKitWebProces', 'WebKitNetworkPr'])
        assert.ok(kill.names.includes(name), `the kill reached ${name} (killed: ${kill.names.join(', ')})`);

      app = await launch({ home });
      const now = await field(app);
      const typed = burst.slice(0, typedAt.length);
      // What survives is what was there plus an unbroken beginning of what was typed: nothing else, nothing garbled.
      const whole = now.startsWith(kept) && (kept + typed).startsWith(now);
      assert.ok(whole, `after kill ${round + 1} the field holds ${JSON.stringify(now)}`);
      assert.equal(await app.exec(() => localStorage.getItem('quorprompter-text') ?? ''), now);
      // The loss is how long before the kill the oldest lost key was typed.
      const survived = now.length - kept.length;
      const loss = survived === typed.length ? 0 : kill.at - typedAt[survived];
      losses.push(loss);
      t.diagnostic(`kill ${round + 1}: typed ${typed.length}, kept ${survived}, lost ${Math.round(loss)} ms`);
      kept = now;
    }
  } finally {
    await app?.quit();
    home.remove();
  }
  const sorted = [...losses].sort((a, b) => a - b);
  const max = sorted.at(-1);
  const median = (sorted[(sorted.length - 1) >> 1] + sorted[sorted.length >> 1]) / 2;
  const over = losses.filter((loss) => loss > 200).length;
  t.diagnostic(
    `crash safety: ${losses.length} kills, largest loss ${Math.round(max)} ms, median ${Math.round(median)} ms, ` +
      `${over} over 200 ms`,
  );
  assert.ok(max <= MAX_LOSS_MS, `largest loss ${Math.round(max)} ms over ${losses.length} kills`);
});
