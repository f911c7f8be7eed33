// Global shortcuts in the real app: the document's shortcuts work while another program has the focus, a shortcut
// another program already holds is reported in the settings panel, and keys the app let go are free for others.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { BUILD, launch } from './lib/driver.mjs';
import { loadScript } from './lib/page.mjs';
import { sleep, until, x } from './lib/x11.mjs';

// The document's default pause and stop shortcuts, as xdotool names them and as the host is given them.
const PAUSE_KEYS = 'ctrl+alt+shift+space';
const PAUSE_ACCELERATOR = '<Control><Alt><Shift>space';
const STOP_ACCELERATOR = '<Control><Alt><Shift>x';

// Another X client holding `accelerator` on the root window, with a small window of its own.
async function startGrabber(accelerator) {
  const proc = spawn(path.join(BUILD, 'tests/quor-key-grabber'), [accelerator], { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, NO_AT_BRIDGE: '1' } });
  let out = '';
  proc.stdout.on('data', (d) => (out += d));
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  await until(() => out.includes('grabbed') || out.includes('refused'), { what: 'the grabber to start' });
  proc.grabbed = out.includes('grabbed');
  proc.stop = async () => {
    proc.kill();
    await exited;
  };
  return proc;
}

describe('global shortcuts', () => {
  let wm;
  before(async () => {
    // Focus between two programs is the window manager's business: run a real one.
    wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
    // Key repeat on (the server's default 660 ms delay): a shortcut held down must still act once.
    await x('xset', 'r', 'on');
    await sleep(500);
  });
  after(() => wm?.kill());

  test('the pause shortcut pauses and resumes the scrolling while another window has the focus', async () => {
    const other = await startGrabber('<Control><Alt><Shift>g');
    const app = await launch();
    try {
      const offset = async () => {
        const match = /(-?[\d.]+)px/.exec(await app.exec(() => document.getElementById('scroll-text').style.transform));
        return match ? Number(match[1]) : 0;
      };
      const moving = async () => {
        const from = await offset();
        // Generous: the first frames of play mode can be slow on a loaded machine.
        return until(async () => (await offset()) < from - 3, { timeout: 15000, what: 'the text to move' });
      };
      const heldStill = async () => {
        const held = await offset();
        await sleep(500);
        return (await offset()) === held;
      };
      // The document grabbed its defaults at start-up: no other program can have the pause key now.
      await until(async () => {
        const probe = await startGrabber(PAUSE_ACCELERATOR);
        await probe.stop();
        return !probe.grabbed;
      }, { what: 'the app to hold the pause key' });
      assert.deepEqual(
        await app.exec(() => ['pause', 'faster', 'slower', 'stop'].map((a) => document.getElementById(`shortcut-${a}-status`).textContent)),
        ['', '', '', ''],
      );

      await app.exec(() => {
        window.__e2ePressed = [];
        window.__HOST__.event.listen('shortcuts://pressed', (e) => window.__e2ePressed.push(e.payload.action));
      });
      await app.exec(loadScript, 80, 0);
      await app.click('#btn-play');
      await moving();

      // The presenter is in another program now.
      const otherWindow = await until(() => x('xdotool', 'search', '--onlyvisible', '--name', '^quor-key-grabber$'), {
        what: 'the other window',
      });
      await x('xdotool', 'windowactivate', '--sync', otherWindow);
      await until(async () => (await x('xdotool', 'getactivewindow')) === otherWindow, { what: 'the focus to move' });
      assert.equal(await app.exec(() => document.hasFocus()), false);

      await x('xdotool', 'key', PAUSE_KEYS);
      await until(() => app.exec(() => btnPause.title === 'Resume'), { timeout: 5000, what: 'the pause' });
      assert.equal(await heldStill(), true);

      await x('xdotool', 'key', PAUSE_KEYS);
      await until(() => app.exec(() => btnPause.title === 'Pause'), { timeout: 5000, what: 'the resume' });
      await moving();

      // Held for well past the repeat delay: one pause, not one per repeat.
      await x('xdotool', 'keydown', PAUSE_KEYS);
      await sleep(1000);
      await x('xdotool', 'keyup', PAUSE_KEYS);
      await until(() => app.exec(() => btnPause.title === 'Resume'), { timeout: 5000, what: 'the pause of the held keys' });
      await sleep(300);
      assert.equal(await app.exec(() => btnPause.title), 'Resume');

      assert.deepEqual(await app.exec(() => window.__e2ePressed), ['pause', 'pause', 'pause']);
      // The keys went to the app's grab alone, and the focus stayed where the presenter put it.
      assert.equal(await x('xdotool', 'getactivewindow'), otherWindow);
      assert.deepEqual(await app.pageErrors(), []);
    } finally {
      await app.quit();
      app.home.remove();
      await other.stop();
    }
  });

  test('a shortcut another program holds is reported as taken, and keys the app lets go are free again', async () => {
    const holder = await startGrabber(STOP_ACCELERATOR);
    assert.equal(holder.grabbed, true);
    const app = await launch();
    try {
      const statuses = () =>
        app.exec(() => ['pause', 'faster', 'slower', 'stop'].map((a) => document.getElementById(`shortcut-${a}-status`).textContent));
      await until(async () => (await statuses())[3] !== '', { what: 'the stop shortcut reported' });
      assert.deepEqual(await statuses(), ['', '', '', 'Taken by another program']);
      await app.click('#edit-mode .btn-settings');
      await until(() => app.exec(() => document.getElementById('shortcut-stop-status').checkVisibility()), {
        timeout: 5000,
        what: 'the report in the open settings panel',
      });

      // The host's own answer, and a new set that moves pause to another key: the old key is let go at once.
      const configure = (bindings) => app.execAsync((b) => window.__HOST__.core.invoke('shortcuts.configure', { bindings: b }), bindings);
      const first = await configure({ pause: '<Control><Alt><Shift>k', faster: '', slower: '', stop: STOP_ACCELERATOR });
      assert.deepEqual(first, {
        available: true,
        route: 'x11',
        reason: null,
        bindings: {
          pause: { accelerator: '<Control><Alt><Shift>k', grabbed: true, error: null },
          faster: { accelerator: '', grabbed: false, error: null },
          slower: { accelerator: '', grabbed: false, error: null },
          stop: { accelerator: STOP_ACCELERATOR, grabbed: false, error: 'Taken by another program' },
        },
      });
      const held = await startGrabber('<Control><Alt><Shift>k');
      assert.equal(held.grabbed, false, 'the key the app holds is not free');
      await held.stop();

      const second = await configure({ pause: '<Control><Alt><Shift>j', faster: '', slower: '', stop: '' });
      assert.equal(second.bindings.pause.grabbed, true);
      const freed = await startGrabber('<Control><Alt><Shift>k');
      assert.equal(freed.grabbed, true, 'the key the app let go is free');
      await freed.stop();
      assert.deepEqual(await app.pageErrors(), []);
    } finally {
      await app.quit();
      app.home.remove();
      await holder.stop();
    }
  });
});
