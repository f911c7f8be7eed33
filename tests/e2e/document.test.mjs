// The interface document in the real app: persistence across restarts, playback, the settings panel and window
// controls.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { AUTOMATION_BIN, appEnv, isolatedHome, launch, relaunch, usePlacedApp } from './lib/driver.mjs';
import { loadScript } from './lib/page.mjs';
import { findWindow, geometry, property, screenSize, until, x } from './lib/x11.mjs';

describe('script and settings across a restart', () => {
  test('what was typed and chosen is back after the app is closed and started again', async () => {
    const home = isolatedHome();
    let app;
    try {
      app = await launch({ home });
      // The toolbar's frosted glass comes in right after the first frame, where the webview draws the blur; where it
      // doesn't (this machine has no GPU), the toolbar has its solid fill instead.
      await until(() => app.exec(() => {
        const style = getComputedStyle(document.querySelector('#edit-mode .floating-bar'), '::before');
        const blur = style.backdropFilter || style.webkitBackdropFilter;
        const html = document.documentElement.classList;
        const drawn = window.__HOST__.platform.backdropBlur;
        return html.contains('frosted') && html.contains('solid-surfaces') !== drawn && blur === (drawn ? 'blur(16px)' : 'none');
      }), { timeout: 5000, what: 'the toolbar\'s surface' });
      await app.type('#text-input', 'Good evening, and welcome.');
      await app.click('#btn-faster-edit');
      await app.click('#btn-faster-edit');
      await app.exec(() => {
        const select = document.getElementById('theme-select');
        select.value = 'light';
        select.dispatchEvent(new Event('change', { bubbles: true }));
      });
      assert.deepEqual(await app.pageErrors(), []);
      app = await relaunch(app);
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

  test('quick repeated toggles end at the width that matches the panel', async () => {
    const start = await geometry(suite.app.window);
    const panel = () => suite.app.exec(() => ({ open: settingsOpen, hidden: document.getElementById('settings-panel').classList.contains('hidden') }));
    // Settles the queued resizes, then checks that the window and the panel agree.
    const settlesAt = async (width, open) => {
      await until(async () => (await geometry(suite.app.window)).width === width, { timeout: 5000, what: `width ${width}` });
      await suite.app.execAsync(() => windowTasks);
      assert.deepEqual(await geometry(suite.app.window), { ...start, width });
      assert.deepEqual(await panel(), { open, hidden: !open });
    };

    for (let i = 0; i < 5; i++) await suite.app.click('#edit-mode .btn-settings');
    await settlesAt(start.width + 280, true);
    // Faster than any resize can land: five clicks from inside the page, the last one closing the panel.
    await suite.app.exec(() => {
      for (let i = 0; i < 5; i++) document.querySelector('#edit-mode .btn-settings').click();
    });
    await settlesAt(start.width, false);
    assert.deepEqual(await suite.app.pageErrors(), []);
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

describe('playback', () => {
  const suite = usePlacedApp();

  test('Start counts down, the text moves, Pause holds it, Stop returns to edit mode with focus on Start', async () => {
    const { app } = suite;
    const shown = (id) => app.exec((i) => !document.getElementById(i).classList.contains('hidden'), id);
    // The vertical offset of the text: the first length of its transform (none before it first moves).
    const offset = async () => {
      const match = /(-?[\d.]+)px/.exec(await app.exec(() => document.getElementById('scroll-text').style.transform));
      return match ? Number(match[1]) : 0;
    };
    await app.exec(loadScript, 40, 1);
    assert.equal(await app.exec(() => JSON.parse(localStorage.getItem('quorprompter-settings')).countdownSeconds), 1);

    await app.click('#btn-play');
    await until(() => shown('countdown-overlay'), { timeout: 5000, what: 'the countdown' });
    assert.equal(await app.exec(() => document.getElementById('countdown-number').textContent), '1');
    await until(async () => !(await shown('countdown-overlay')), { timeout: 5000, what: 'the end of the countdown' });

    const first = await until(async () => {
      const y = await offset();
      return y < 0 ? y : null;
    }, { timeout: 5000, what: 'the text to move' });
    await until(async () => (await offset()) < first - 5, { timeout: 5000, what: 'the text to keep moving' });
    assert.equal(await app.exec(() => document.activeElement.id), 'btn-pause');

    await app.click('#btn-pause');
    assert.equal(await app.exec(() => document.getElementById('btn-pause').title), 'Resume');
    const held = await offset();
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await offset(), held);

    await app.click('#btn-stop');
    await until(async () => (await shown('edit-mode')) && !(await shown('play-mode')), { timeout: 5000, what: 'edit mode' });
    await until(() => app.exec(() => document.activeElement.id === 'btn-play'), { timeout: 5000, what: 'focus on Start' });
    assert.equal(await offset(), 0);
    assert.deepEqual(await app.pageErrors(), []);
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

  // The window skips the taskbar: once minimised, starting the app again or opening a link is the way back to it.
  test('a second start and a link each bring the minimised window back', async () => {
    const app = await launch();
    try {
      const win = await findWindow();
      for (const [name, args] of [['a second start', []], ['a link', ['quorprompter://load?text=Back%20again']]]) {
        await app.click('#btn-minimize');
        await until(async () => /Iconic/.test(await property(win, 'WM_STATE')), { timeout: 5000, what: `iconic before ${name}` });
        const second = spawn(AUTOMATION_BIN, args, { env: appEnv(app.home), stdio: 'ignore' });
        const code = await new Promise((resolve) => second.once('exit', resolve));
        assert.equal(code, 0, name);
        await until(
          async () => /Normal/.test(await property(win, 'WM_STATE')) && /IsViewable/.test(await x('xwininfo', '-id', String(win))),
          { timeout: 5000, what: `the window back after ${name}` },
        );
        assert.equal(await app.execAsync(() => window.__HOST__.core.invoke('window.is_minimized', { label: 'main' })), false);
      }
      assert.equal(await app.exec(() => document.getElementById('text-input').value), 'Back again');
    } finally {
      await app.quit();
      app.home.remove();
    }
  });
});
