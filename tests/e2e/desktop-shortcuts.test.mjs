// The shortcuts a desktop binds for the app where key grabs don't reach other programs (Wayland sessions): the app's
// own actions on the session bus, which GNOME's custom shortcuts run, and the desktop portal's GlobalShortcuts,
// here a stand-in portal on the test's own bus. Both must act like the X11 shortcut: once per press.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';

import { launch, ROOT } from './lib/driver.mjs';
import { loadScript } from './lib/page.mjs';
import { sleep, until } from './lib/x11.mjs';

const APP_ID = 'com.quor.quorprompter';
const run = promisify(execFile);

// `gapplication action APP_ID ...args`: its exit status and error text.
async function gapplication(...args) {
  try {
    await run('gapplication', ['action', APP_ID, ...args], { timeout: 15000 });
    return { ok: true, error: '' };
  } catch (e) {
    return { ok: false, error: String(e.stderr).trim() };
  }
}

// The playing text of `app`, started, with probes for its motion.
async function startScrolling(app) {
  const offset = async () => {
    const match = /(-?[\d.]+)px/.exec(await app.exec(() => document.getElementById('scroll-text').style.transform));
    return match ? Number(match[1]) : 0;
  };
  const scroll = {
    // Generous: the first frames of play mode can be slow on a loaded machine.
    moving: async () => {
      const from = await offset();
      return until(async () => (await offset()) < from - 3, { timeout: 15000, what: 'the text to move' });
    },
    heldStill: async () => {
      const held = await offset();
      await sleep(500);
      return (await offset()) === held;
    },
    title: () => app.exec(() => btnPause.title),
    pressed: () => app.exec(() => window.__e2ePressed),
  };
  await app.exec(() => {
    window.__e2ePressed = [];
    window.__HOST__.event.listen('shortcuts://pressed', (e) => window.__e2ePressed.push(e.payload.action));
  });
  await app.exec(loadScript, 80, 0);
  await app.click('#btn-play');
  await scroll.moving();
  return scroll;
}

describe('desktop shortcuts', () => {
  test('`gapplication action` presses the shortcut of the running app; anything else is refused', async () => {
    const app = await launch();
    try {
      const scroll = await startScrolling(app);

      // An action we don't have, and ours with a parameter it doesn't take: refused, and the text keeps moving.
      for (const args of [['nosuch'], ['pause', "'x'"], ['faster', '5']]) {
        const answer = await gapplication(...args);
        assert.equal(answer.ok, false, args.join(' '));
        assert.notEqual(answer.error, '', args.join(' '));
      }
      await scroll.moving();
      assert.equal(await scroll.title(), 'Pause');
      assert.deepEqual(await scroll.pressed(), []);

      assert.deepEqual(await gapplication('pause'), { ok: true, error: '' });
      await until(async () => (await scroll.title()) === 'Resume', { timeout: 5000, what: 'the pause' });
      assert.equal(await scroll.heldStill(), true);
      assert.deepEqual(await gapplication('pause'), { ok: true, error: '' });
      await until(async () => (await scroll.title()) === 'Pause', { timeout: 5000, what: 'the resume' });
      await scroll.moving();
      // One event per activation, the same the X11 shortcut sends.
      assert.deepEqual(await scroll.pressed(), ['pause', 'pause']);
      assert.deepEqual(await app.pageErrors(), []);
    } finally {
      await app.quit();
      app.home.remove();
    }
  });

  test('on a Wayland session the portal binds our four actions, and its presses act once each', async () => {
    const portal = spawn('/usr/bin/python3', [path.join(ROOT, 'tests/e2e/tools/stand_in_portal.py')], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const records = [];
    let buffered = '';
    portal.stdout.on('data', (d) => {
      buffered += d;
      const lines = buffered.split('\n');
      buffered = lines.pop();
      for (const line of lines) records.push(JSON.parse(line));
    });
    const seen = (key) => until(() => records.find((r) => key in r), { what: `the portal's ${key}` });
    const send = async (line) => {
      const count = records.filter((r) => r.sent === line).length;
      portal.stdin.write(`${line}\n`);
      await until(() => records.filter((r) => r.sent === line).length > count, { what: `the portal to send ${line}` });
    };
    await seen('ready');
    const app = await launch({ env: { XDG_SESSION_TYPE: 'wayland' } });
    try {
      const bound = await seen('bound');
      assert.deepEqual(bound, {
        bound: [
          ['pause', 'Pause or resume the scrolling', 'CTRL+ALT+SHIFT+space'],
          ['faster', 'Scroll faster', 'CTRL+ALT+SHIFT+equal'],
          ['slower', 'Scroll slower', 'CTRL+ALT+SHIFT+minus'],
          ['stop', 'Stop the scrolling', 'CTRL+ALT+SHIFT+x'],
        ],
        same_session: true,
      });
      // The panel shows the keys the desktop assigned, its own for stop.
      await until(() => app.exec(() => document.getElementById('shortcuts-route').dataset.route === 'portal'), {
        what: 'the panel to show the portal',
      });
      assert.deepEqual(
        await app.exec(() => ['pause', 'stop'].map((a) => document.getElementById(`shortcut-${a}-trigger`).textContent)),
        ['CTRL+ALT+SHIFT+space', 'Meta+S'],
      );

      const scroll = await startScrolling(app);
      await send('press pause');
      await until(async () => (await scroll.title()) === 'Resume', { timeout: 5000, what: 'the pause' });
      assert.equal(await scroll.heldStill(), true);
      await send('release pause');

      // Held: the desktop repeats Activated until the keys come up. One resume, not one per repeat.
      await send('press pause');
      await send('repeat pause');
      await send('repeat pause');
      await send('release pause');
      await until(async () => (await scroll.title()) === 'Pause', { timeout: 5000, what: 'the resume' });
      await sleep(300);
      assert.equal(await scroll.title(), 'Pause');
      await scroll.moving();
      assert.deepEqual(await scroll.pressed(), ['pause', 'pause']);
      assert.deepEqual(await app.pageErrors(), []);
    } finally {
      await app.quit();
      app.home.remove();
      portal.stdin.end();
      portal.kill();
    }
  });
});
