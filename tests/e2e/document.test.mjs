// The interface document in the real app: persistence across restarts, the settings panel and window controls.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { isolatedHome, launch, usePlacedApp } from './lib/driver.mjs';
import { findWindow, geometry, noWindow, property, screenSize, until } from './lib/x11.mjs';

describe('script and settings across a restart', () => {
  test('what was typed and chosen is back after the app is closed and started again', async () => {
    const home = isolatedHome();
    let app;
    try {
      app = await launch({ home });
      await app.type('#text-input', 'Good evening, and welcome.');
      await app.click('#btn-faster-edit');
      await app.click('#btn-faster-edit');
      await app.exec(() => {
        const select = document.getElementById('theme-select');
        select.value = 'light';
        select.dispatchEvent(new Event('change', { bubbles: true }));
      });
      assert.deepEqual(await app.pageErrors(), []);
      // The window's own close button ends the app.
      await app.click('#btn-close').catch(() => {});
      await noWindow();
      await app.quit();

      app = await launch({ home });
      const state = await app.exec(() => ({
        text: document.getElementById('text-input').value,
        speed: document.getElementById('speed-label-edit').textContent,
        light: document.body.classList.contains('theme-light'),
        settings: JSON.parse(localStorage.getItem('quorprompter-settings')),
      }));
      assert.equal(state.text, 'Good evening, and welcome.');
      assert.match(state.speed, /^5/);
      assert.equal(state.light, true);
      assert.equal(state.settings.speed, 5);
      assert.equal(state.settings.theme, 'light');
      assert.deepEqual(await app.pageErrors(), []);
    } finally {
      await app?.quit();
      home.remove();
    }
  });
});

describe('settings panel and window controls', () => {
  const suite = usePlacedApp();

  test('opening the settings panel widens the window by 280 and closing it restores the width', async () => {
    const start = await geometry(suite.app.window);
    await suite.app.click('#edit-mode .btn-settings');
    const open = await until(async () => {
      const g = await geometry(suite.app.window);
      return g.width === start.width + 280 ? g : null;
    }, { timeout: 5000, what: 'the wider window' });
    assert.deepEqual(open, { ...start, width: start.width + 280 });
    assert.equal(await suite.app.exec(() => !document.getElementById('settings-panel').classList.contains('hidden')), true);
    await suite.app.click('#edit-mode .btn-settings');
    await until(async () => (await geometry(suite.app.window)).width === start.width, { timeout: 5000, what: 'the width restored' });
    assert.deepEqual(await geometry(suite.app.window), start);
  });

  test('Reset position & size gives 400×250 at the top centre', async () => {
    await suite.app.execAsync(() => window.__HOST__.window.getCurrentWindow().setPosition(new window.__HOST__.window.LogicalPosition(40, 300)));
    await suite.app.click('#edit-mode .btn-settings');
    await until(async () => !(await suite.app.exec(() => document.getElementById('settings-panel').classList.contains('hidden'))), {
      what: 'the settings panel',
    });
    await suite.app.click('#btn-reset-position');
    const screen = await screenSize();
    const expected = { x: Math.round((screen.width - 400) / 2), y: 0, width: 400, height: 250 };
    await until(async () => {
      const g = await geometry(suite.app.window);
      return g.x === expected.x && g.y === 0 && g.width === 400 && g.height === 250;
    }, { timeout: 5000, what: 'the reset window' });
    assert.deepEqual(await geometry(suite.app.window), expected);
    assert.deepEqual(await suite.app.pageErrors(), []);
  });
});

describe('minimise', () => {
  let wm;
  before(async () => {
    // Minimising is the window manager's job: run a real one for this test.
    wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
    await new Promise((r) => setTimeout(r, 500));
  });
  after(() => wm?.kill());

  test('the minimise button iconifies the window', async () => {
    const app = await launch();
    try {
      const win = await findWindow();
      await app.click('#btn-minimize');
      await until(async () => /Iconic/.test(await property(win, 'WM_STATE')), { timeout: 5000, what: 'an iconic window' });
      assert.equal(await app.execAsync(() => window.__HOST__.core.invoke('window.is_minimized', { label: 'main' })), true);
    } finally {
      await app.quit();
      app.home.remove();
    }
  });
});
