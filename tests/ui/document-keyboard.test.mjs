// Keys, focus and the states screen readers are told: keys can't reach controls under the countdown or in a fading
// mode, focus follows playback, and toggle buttons report their state.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });
const withFreshLoad = (storage, body) => doc.withFreshLoad({ storage }, body);

const LONG_SCRIPT = Array.from({ length: 60 }, (_, i) => `Line ${i + 1} of a script long enough to scroll for a while.`).join('\n');
const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const playStorage = (settings = {}) => ({ ...SEEN, 'quorprompter-text': LONG_SCRIPT, 'quorprompter-settings': { countdownSeconds: 1, ...settings } });

const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
const transform = (page) => page.$eval('#scroll-text', (el) => el.style.transform);
const playbackState = (page) =>
  page.evaluate(() => ({
    mode: ['edit-mode', 'play-mode'].filter((id) => !document.getElementById(id).classList.contains('hidden')).join(),
    loop: animFrameId !== null,
    paused: isPaused,
    pauseTitle: btnPause.title,
    scrollMode,
    prefer: preferVoiceMode,
    voice: [btnVoice.getAttribute('aria-pressed'), btnVoiceEdit.getAttribute('aria-pressed')],
  }));

// A microphone that is still opening: voice mode stays on, with Pause disabled, for as long as the test needs.
const holdVoiceStart = (page) => page.evaluate(() => (window.startVAD = () => new Promise(() => {})));

// Reaches a button the way a keyboard user would (focus, then the key), or straight through its handler.
async function press(page, id, how) {
  if (how === 'click()') {
    await page.$eval(`#${id}`, (b) => b.click());
    return;
  }
  await page.$eval(`#${id}`, (b) => b.focus());
  await page.keyboard.press(how);
}

const PLAYING = { mode: 'play-mode', loop: true, paused: false, pauseTitle: 'Pause', scrollMode: 'manual', prefer: false, voice: ['false', 'false'] };
const EDITING = { mode: 'edit-mode', loop: false, paused: false, scrollMode: 'manual', prefer: false, voice: ['false', 'false'] };

const PHASES = {
  // 300 ms into a one-second countdown; afterwards playback must run as if nothing had been pressed.
  countdown: {
    enter: async (page) => {
      await page.click('#btn-play');
      await page.clock.runFor(450);
    },
    finish: async (page) => {
      await page.clock.runFor(100);
      assert.equal(await transform(page), '', 'nothing moves under the countdown');
      await page.clock.runFor(1000);
    },
    expected: PLAYING,
  },
  'Start fade': {
    enter: async (page) => {
      await page.click('#btn-play');
      await page.clock.runFor(50);
    },
    finish: (page) => page.clock.runFor(1200),
    expected: PLAYING,
  },
  'Stop fade': {
    enter: async (page) => {
      await page.click('#btn-play');
      await page.clock.runFor(150);
      await page.click('#countdown-overlay');
      await page.clock.runFor(32);
      await page.click('#btn-stop');
      await page.clock.runFor(50);
    },
    finish: (page) => page.clock.runFor(1000),
    expected: EDITING,
  },
};

test('keys on toolbar buttons under the countdown or in a fading mode change nothing', async () => {
  const cases = [
    ['countdown', 'btn-pause'],
    ['countdown', 'btn-voice'],
    ['countdown', 'btn-stop'],
    ['countdown', 'btn-faster'],
    ['Start fade', 'btn-play'],
    ['Start fade', 'btn-voice-edit'],
    ['Stop fade', 'btn-pause'],
    ['Stop fade', 'btn-voice'],
    ['Stop fade', 'btn-stop'],
  ];
  for (const [phase, id] of cases) {
    for (const key of ['Space', 'Enter']) {
      const name = `${key} on ${id} during the ${phase}`;
      await withFreshLoad(playStorage(), async (page) => {
        const { enter, finish, expected } = PHASES[phase];
        await enter(page);
        await press(page, id, key);
        assert.notEqual(await focused(page), id, name);
        await finish(page);
        const state = await playbackState(page);
        if (expected === EDITING) delete state.pauseTitle;
        assert.deepEqual(state, expected, name);
        assert.equal(await page.$eval('#speed-label', (l) => l.textContent), '3×', name);
      });
    }
  }
});

test('Pause and Voice handlers ignore a press that arrives under the countdown or during the Stop fade', async () => {
  for (const phase of ['countdown', 'Stop fade']) {
    for (const id of ['btn-pause', 'btn-voice']) {
      await withFreshLoad(playStorage(), async (page) => {
        const { enter, finish, expected } = PHASES[phase];
        await enter(page);
        await press(page, id, 'click()');
        await finish(page);
        const state = await playbackState(page);
        if (expected === EDITING) delete state.pauseTitle;
        assert.deepEqual(state, expected, `${id} during the ${phase}`);
      });
    }
  }
});

test('while the countdown shows, Tab never reaches the play toolbar or the text under it', async () => {
  await withFreshLoad(playStorage({ countdownSeconds: 5 }), async (page) => {
    await page.click('#btn-play');
    await page.clock.runFor(150);
    const reached = new Set();
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('Tab');
      reached.add(await focused(page));
    }
    reached.delete('BODY'); // Tab passes through the page itself between rounds
    assert.deepEqual([...reached].sort(), ['btn-close', 'btn-minimize']);
    assert.deepEqual(await page.evaluate(() => [playToolbar.inert, scrollContainer.inert]), [true, true]);
    await page.click('#countdown-overlay');
    assert.deepEqual(await page.evaluate(() => [playToolbar.inert, scrollContainer.inert]), [false, false]);
  });
});

test('focus goes to Pause when playback begins, to Stop in voice mode, and back to Start after Stop', async () => {
  await withFreshLoad(playStorage(), async (page) => {
    await page.focus('#btn-play');
    await page.keyboard.press('Enter');
    await page.clock.runFor(150);
    assert.notEqual(await focused(page), 'btn-play');
    await page.clock.runFor(1016);
    assert.equal(await focused(page), 'btn-pause');
    await page.keyboard.press('Space');
    assert.equal(await page.$eval('#btn-pause', (b) => b.title), 'Resume');

    await page.focus('#btn-stop');
    await page.keyboard.press('Enter');
    await page.clock.runFor(150);
    assert.equal(await focused(page), 'btn-play');
  });

  await withFreshLoad(playStorage({ countdownSeconds: 0, preferVoiceMode: true }), async (page) => {
    await holdVoiceStart(page);
    await page.click('#btn-play');
    await page.clock.runFor(150);
    assert.equal(await focused(page), 'btn-stop');
    assert.equal(await page.$eval('#btn-pause', (b) => b.disabled), true);
    await page.keyboard.press('Enter');
    await page.clock.runFor(150);
    assert.equal(await focused(page), 'btn-play');
    assert.deepEqual(await playbackState(page), { ...EDITING, pauseTitle: 'Pause', prefer: true, voice: ['false', 'true'] });
  });

  // Focus the user has put in the settings panel stays there.
  await withFreshLoad(playStorage(), async (page) => {
    await page.click('#edit-mode .btn-settings');
    await page.evaluate(() => windowTasks);
    await page.click('#btn-play');
    await page.clock.runFor(150);
    await page.focus('#countdown-slider');
    await page.clock.runFor(1016);
    assert.equal(await focused(page), 'countdown-slider');
    assert.equal((await playbackState(page)).loop, true);
  });

  // A Start taken back during its fade hands focus back to Start.
  await withFreshLoad(playStorage(), async (page) => {
    await page.focus('#btn-play');
    await page.keyboard.press('Enter');
    await page.clock.runFor(100);
    await page.evaluate(() => stopAndEdit());
    assert.equal(await focused(page), 'btn-play');
  });
});

test('toggle buttons report whether they are pressed', async () => {
  const pressed = (page, selector) => page.$$eval(selector, (list) => list.map((b) => [b.getAttribute('aria-pressed'), b.classList.contains('active')]));
  await withFreshLoad(playStorage({ countdownSeconds: 0 }), async (page) => {
    assert.deepEqual(await pressed(page, '.align-btn'), [['false', false], ['true', true], ['false', false], ['false', false]]);
    await page.$eval('.align-btn[data-align="justify"]', (b) => b.click());
    assert.deepEqual(await pressed(page, '.align-btn'), [['false', false], ['false', false], ['false', false], ['true', true]]);

    await page.click('#btn-voice-edit');
    assert.deepEqual(await pressed(page, '#btn-voice-edit'), [['true', true]]);
    await page.click('#btn-voice-edit');
    assert.deepEqual(await pressed(page, '#btn-voice-edit'), [['false', false]]);

    await holdVoiceStart(page);
    await page.click('#btn-play');
    await page.clock.runFor(150);
    await page.click('#btn-voice');
    assert.deepEqual(await pressed(page, '#btn-voice'), [['true', true]]);
    await page.click('#btn-voice');
    assert.deepEqual(await pressed(page, '#btn-voice'), [['false', false]]);
  });
  await withFreshLoad({ ...SEEN, 'quorprompter-settings': { textAlign: 'left', preferVoiceMode: true } }, async (page) => {
    assert.deepEqual(await pressed(page, '.align-btn'), [['true', true], ['false', false], ['false', false], ['false', false]]);
    assert.deepEqual(await pressed(page, '#btn-voice-edit'), [['true', true]]);
  });
});
