// Presenter controls in the real app: keys from a presentation clicker (real X key events) pause and step the
// text, and the mirrored view chosen in the settings panel is back after a restart.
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
    await until(() => app.exec(() => document.getElementById('btn-pause').title === 'Pause' && animFrameId !== null), {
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
    await until(() => app.exec(() => document.getElementById('btn-pause').title === 'Pause' && animFrameId !== null), {
      what: 'the resume',
    });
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
