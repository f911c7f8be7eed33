// Presenter controls in the real app: keys from a presentation clicker (real X key events) pause, resume and step
// the text, Esc and the global stop shortcut take back a Start during its countdown, the global pause shortcut
// starts from edit mode, and the mirrored view chosen in the settings panel is back after a restart.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { isolatedHome, launch, relaunch } from './lib/driver.mjs';
import { loadScript } from './lib/page.mjs';
import { findWindow, sleep, until, x } from './lib/x11.mjs';

// The text's line height at the default font size (18 px × 1.5).
const LINE = 27;

test('clicker keys pause and step the text, and the mirrored view survives a restart', async () => {
  const home = isolatedHome();
  let app;
  try {
    app = await launch({ home });
    const offset = async () => {
      const match = /(-?[\d.]+)px/.exec(await app.exec(() => document.getElementById('scroll-text').style.transform));
      return match ? -Number(match[1]) : 0;
    };
    await app.click('#edit-mode .btn-settings');
    await until(() => app.exec(() => !document.getElementById('settings-panel').classList.contains('hidden')), { what: 'the panel' });
    await app.click('#mirror-y');
    await app.exec(loadScript, 80, 0);
    await app.click('#btn-play');
    await until(() => app.exec(() => document.getElementById('btn-pause').title === 'Pause' && (animFrameId !== null || isScrollLoopWaiting())), {
      timeout: 5000,
      what: 'playback',
    });

    // What a clicker sends: "b" (blank screen) pauses, Page Down steps one line on. Each acts at once, without
    // waiting for a display frame.
    await x('xdotool', 'windowfocus', '--sync', await findWindow());
    await x('xdotool', 'key', '--clearmodifiers', 'b');
    await until(() => app.exec(() => document.getElementById('btn-pause').title === 'Resume'), { what: 'the pause' });
    const held = await offset();
    await sleep(300);
    assert.equal(await offset(), held);
    await x('xdotool', 'key', '--clearmodifiers', 'Next');
    await until(async () => (await offset()) === held + LINE, { timeout: 3000, what: 'a step of one line' });
    await x('xdotool', 'key', '--clearmodifiers', 'Prior');
    await until(async () => (await offset()) === held, { timeout: 3000, what: 'a step back' });
    // Space resumes, as the Pause button does.
    await x('xdotool', 'key', '--clearmodifiers', 'space');
    await until(() => app.exec(() => document.getElementById('btn-pause').title === 'Pause' && (animFrameId !== null || isScrollLoopWaiting())), {
      what: 'the resume',
    });
    // The blank-screen key turns the screen off and on again: "b" pauses, "." resumes, "b" pauses, "b" resumes.
    for (const [key, title] of [['b', 'Resume'], ['period', 'Pause'], ['b', 'Resume'], ['b', 'Pause']]) {
      await x('xdotool', 'key', '--clearmodifiers', key);
      await until(() => app.exec((t) => document.getElementById('btn-pause').title === t && (animFrameId !== null || isScrollLoopWaiting()) === (t === 'Pause'), title), {
        what: `${key} to leave the button at ${title}`,
      });
    }
    const moving = await offset();
    await until(async () => (await offset()) > moving + 3, { timeout: 5000, what: 'the text to move again' });
    assert.deepEqual(await app.pageErrors(), []);

    app = await relaunch(app);
    const state = await app.exec(() => ({
      mirror: [...document.getElementById('scroll-container').classList],
      pressed: document.getElementById('mirror-y').getAttribute('aria-pressed'),
      presenter: JSON.parse(localStorage.getItem('quorprompter-presenter')),
      settings: Object.keys(JSON.parse(localStorage.getItem('quorprompter-settings'))),
    }));
    assert.deepEqual(state.mirror, ['mirror-y']);
    assert.equal(state.pressed, 'true');
    assert.equal(state.presenter.mirrorY, true);
    // The settings record keeps exactly its own fields.
    assert.deepEqual(state.settings, [
      'opacity', 'fontSize', 'fontFamily', 'textAlign', 'speed', 'vadThreshold', 'micDeviceId', 'preferVoiceMode',
      'countdownSeconds', 'theme',
    ]);
    assert.deepEqual(await app.pageErrors(), []);
  } finally {
    await app?.quit();
    home.remove();
  }
});

test('Esc and the stop shortcut take back a Start during its countdown, and the pause shortcut starts from edit mode', async () => {
  const app = await launch();
  try {
    const mode = () =>
      app.exec(() => ({
        edit: !document.getElementById('edit-mode').classList.contains('hidden'),
        counting: !document.getElementById('countdown-overlay').classList.contains('hidden'),
        loop: animFrameId !== null || isScrollLoopWaiting(),
        moved: document.getElementById('scroll-text').style.transform !== '',
      }));
    await app.exec(loadScript, 80, 3);
    // The shortcuts are grabbed before any of them is pressed.
    const answer = await app.execAsync(() => window.__HOST__.core.invoke('shortcuts.configure', { bindings: presenter.shortcuts }));
    assert.deepEqual(Object.values(answer.bindings).map((b) => b.grabbed), [true, true, true, true]);
    await x('xdotool', 'windowfocus', '--sync', await findWindow());

    // Esc (the window has the focus) and the stop shortcut (pressed wherever the focus is), a second into the countdown.
    for (const keys of ['Escape', 'ctrl+alt+shift+x']) {
      await app.click('#btn-play');
      await until(async () => (await mode()).counting, { timeout: 5000, what: `the countdown before ${keys}` });
      await sleep(1000);
      await x('xdotool', 'key', '--clearmodifiers', keys);
      await until(async () => (await mode()).edit, { timeout: 5000, what: `${keys} to return to edit mode` });
      // Well past the countdown's end nothing has started.
      await sleep(3000);
      assert.deepEqual(await mode(), { edit: true, counting: false, loop: false, moved: false }, keys);
    }

    // The pause shortcut in edit mode is Start: the countdown runs and the text moves.
    await x('xdotool', 'key', '--clearmodifiers', 'ctrl+alt+shift+space');
    await until(async () => (await mode()).counting, { timeout: 5000, what: 'the pause shortcut to start' });
    await until(async () => {
      const m = await mode();
      return !m.edit && m.loop && m.moved;
    }, { timeout: 10000, what: 'the text to move after the countdown' });
    assert.deepEqual(await app.pageErrors(), []);
  } finally {
    await app.quit();
    app.home.remove();
  }
});
