// A burst of links, each handed over by a second start of the app, while the page keeps talking to the host.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { performance } from 'node:perf_hooks';
import { test } from 'node:test';

import { AUTOMATION_BIN, appEnv, isolatedHome, launch } from './lib/driver.mjs';
import { until } from './lib/x11.mjs';

const LINKS = 1000;
const WARM_UP = 20; // starts before the bridge is timed: the first ones pay for cold caches in the launcher and page
const MAX_BRIDGE_MS = 100;

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return (s[(s.length - 1) >> 1] + s[s.length >> 1]) / 2;
};

async function secondStart(args, home) {
  const started = performance.now();
  const proc = spawn(AUTOMATION_BIN, args, { env: appEnv(home), stdio: 'ignore' });
  const [code] = await once(proc, 'exit');
  return { code, ms: performance.now() - started };
}

test(`${LINKS} links from second starts in a row: bridge calls stay fast and the last script wins`, async (t) => {
  const home = isolatedHome();
  const app = await launch({ home });
  try {
    // Bridge calls one after another, each timed from the page, until the burst is over.
    await app.exec((label) => {
      window.__e2eLatency = [];
      window.__e2eProbing = true;
      (async () => {
        while (window.__e2eProbing) {
          const begin = performance.now();
          await window.__HOST__.core.invoke('window.is_maximized', { label });
          window.__e2eLatency.push(performance.now() - begin);
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
      })();
    }, 'main');

    const starts = [];
    const begin = performance.now();
    for (let i = 1; i <= LINKS; i++) {
      starts.push(await secondStart([`quorprompter://load?text=Link+${i}`], home));
      if (i === WARM_UP) await app.exec(() => (window.__e2eLatency = []));
    }
    const burstMs = performance.now() - begin;
    const latency = await app.exec(() => {
      window.__e2eProbing = false;
      return window.__e2eLatency;
    });

    await until(async () => (await app.exec(() => document.getElementById('text-input').value)) === `Link ${LINKS}`, {
      what: 'the last link script',
    });
    assert.equal(await app.exec(() => localStorage.getItem('quorprompter-text')), `Link ${LINKS}`);
    assert.deepEqual(await app.execAsync(() => window.__HOST__.deepLink.getCurrent()), [
      `quorprompter://load?text=Link+${LINKS}`,
    ]);

    const ms = starts.map((s) => s.ms);
    t.diagnostic(
      `load: ${LINKS} links in ${Math.round(burstMs)} ms (second start median ${median(ms).toFixed(1)} ms, ` +
        `max ${Math.max(...ms).toFixed(1)} ms); bridge during the burst: ${latency.length} calls, ` +
        `median ${median(latency).toFixed(1)} ms, max ${Math.max(...latency).toFixed(1)} ms after ${WARM_UP} starts, ` +
        `${latency.filter((ms) => ms >= MAX_BRIDGE_MS).length} at ${MAX_BRIDGE_MS} ms or more`,
    );
    assert.deepEqual(starts.filter((s) => s.code !== 0), [], 'every second start hands over and exits with 0');
    assert.ok(latency.length >= 20, `only ${latency.length} bridge calls during the burst`);
    assert.ok(Math.max(...latency) < MAX_BRIDGE_MS, `slowest bridge call ${Math.max(...latency).toFixed(1)} ms`);
  } finally {
    await app.quit();
    home.remove();
  }
});
