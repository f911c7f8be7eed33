// Closing the window while the page is busy talking to the host. Run against the sanitizer build too
// (QUOR_BUILD_DIR), where a handler left pointing at the freed window is a report, not luck.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { launch } from './lib/driver.mjs';
import { noWindow, sleep, until, x } from './lib/x11.mjs';

test('closing the window while the page sends messages ends the app cleanly', async () => {
  const logs = mkdtempSync(path.join(os.tmpdir(), 'quor-sanitizer-'));
  const saved = { ASAN_OPTIONS: process.env.ASAN_OPTIONS, UBSAN_OPTIONS: process.env.UBSAN_OPTIONS };
  // Only a sanitizer build reads these; WebKit's own helpers leak by design, so leaks are not looked for.
  process.env.ASAN_OPTIONS = `detect_leaks=0:log_path=${logs}/asan`;
  process.env.UBSAN_OPTIONS = `print_stacktrace=1:log_path=${logs}/ubsan`;
  let app;
  try {
    app = await launch();
    const pid = await x('pgrep', '-n', '-f', 'quorprompter-automation');
    await app.exec(() => {
      const host = window.__HOST__;
      const flood = () => {
        for (let i = 0; i < 25; i++) {
          host.core.invoke('window.is_visible', { label: 'main' }).catch(() => {});
          host.event.emit('e2e-flood', i).catch(() => {});
        }
        host.window.getCurrentWindow().setSize(new host.window.LogicalSize(300 + Math.random() * 200, 240)).catch(() => {});
      };
      host.event.listen('e2e-flood', () => {});
      setInterval(flood, 0);
      setTimeout(() => host.window.getCurrentWindow().close().catch(() => {}), 400);
    });
    await noWindow();
    await until(async () => !(await x('ps', '-o', 'pid=', '-p', pid).catch(() => '')), {
      timeout: 10000,
      what: 'the app process to end',
    });
    await sleep(200);
    const reports = readdirSync(logs).map((f) => readFileSync(path.join(logs, f), 'utf8'));
    assert.deepEqual(reports, []);
  } finally {
    await app?.quit();
    app?.home.remove();
    for (const [k, v] of Object.entries(saved)) v === undefined ? delete process.env[k] : (process.env[k] = v);
    rmSync(logs, { recursive: true, force: true });
  }
});
