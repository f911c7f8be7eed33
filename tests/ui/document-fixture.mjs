// Shared set-up of the document tests: one page per file, reloaded afresh over chosen storage for every test.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';

import { launchBrowser, openApp } from './harness.mjs';

// `clock`: Playwright's clock, paused, so that only the tests move time. `backdropBlur`: what the host says of the
// webview (openApp's default: it draws them, as on a GPU).
export function useDocument({ clock = false, backdropBlur } = {}) {
  const doc = { app: null, browser: null };
  before(async () => {
    doc.browser = await launchBrowser();
    doc.app = await openApp(doc.browser, { clock, backdropBlur });
    if (clock) {
      const now = await doc.app.page.evaluate(() => Date.now());
      await doc.app.page.clock.pauseAt(now + 1000);
    }
  });
  after(async () => {
    await doc.app?.close();
    await doc.browser?.close();
  });

  // Loads the document afresh over the given local storage and host commands, runs the body, checks that no error
  // reached the console, and puts the fake host back as it was.
  doc.withFreshLoad = async ({ storage = {}, commands = {}, monitor } = {}, body) => {
    const { page, host } = doc.app;
    const savedCommands = { ...host.commands };
    const savedWin = { ...host.win };
    Object.assign(host.commands, commands);
    if (monitor !== undefined) host.win.monitor = monitor;
    const entries = Object.entries(storage).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]);
    try {
      await page.evaluate((list) => {
        localStorage.clear();
        for (const [k, v] of list) localStorage.setItem(k, v);
      }, entries);
      doc.app.calls.length = 0;
      doc.app.errors.length = 0;
      doc.app.warnings.length = 0;
      doc.app.logs.length = 0;
      await page.reload();
      await body(page, host);
      assert.deepEqual(doc.app.errors, []);
    } finally {
      for (const name of Object.keys(host.commands)) delete host.commands[name];
      Object.assign(host.commands, savedCommands);
      Object.assign(host.win, savedWin);
      await page.setViewportSize({ width: 425, height: 270 });
    }
  };
  return doc;
}
