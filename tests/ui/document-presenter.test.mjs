// Presenter controls: reader and clicker keys, mirrored text, time left, global shortcuts, and the presenter record
// beside the settings record, which must stay exactly as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });

const LONG_SCRIPT = Array.from({ length: 80 }, (_, i) => `Line ${i + 1} of a script long enough to scroll.`).join('\n');
const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const playStorage = (settings = {}, presenter) => ({
  ...SEEN,
  'quorprompter-text': LONG_SCRIPT,
  'quorprompter-settings': { countdownSeconds: 0, ...settings },
  ...(presenter ? { 'quorprompter-presenter': presenter } : {}),
});
const DEFAULT_RECORD =
  '{"opacity":"0.5","fontSize":"18","fontFamily":"Inter","textAlign":"center","speed":3,"vadThreshold":15,' +
  '"micDeviceId":"","preferVoiceMode":false,"countdownSeconds":3,"theme":"dark"}';
const DEFAULT_BINDINGS = {
  pause: '<Control><Alt><Shift>space',
  faster: '<Control><Alt><Shift>equal',
  slower: '<Control><Alt><Shift>minus',
  stop: '<Control><Alt><Shift>x',
};

const state = (page) =>
  page.evaluate(() => ({
    mode: ['edit-mode', 'play-mode'].filter((id) => !document.getElementById(id).classList.contains('hidden')).join(),
    paused: isPaused,
    loop: animFrameId !== null,
    speed,
    scrollY,
  }));
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

// Start with a countdown of 0 and let the text move for a few frames; `pause` leaves it paused, so steps are exact.
async function play(page, { pause = false } = {}) {
  await page.click('#btn-play');
  await page.clock.runFor(150 + 64);
  if (pause) await page.evaluate(() => togglePause());
}

// Records, after the document's own handler, whether a key's default was prevented.
const watchDefaults = (page) =>
  page.evaluate(() => {
    window.prevented = [];
    window.addEventListener('keydown', (e) => prevented.push([e.key, e.defaultPrevented]));
  });

test('in play mode each reader and clicker key acts once, and a focused button does not act on it too', async () => {
  const LINE = 18 * 1.5;
  const cases = [
    // key, paused before, what changes
    { key: 'Space', expect: (s, b) => assert.deepEqual([s.paused, s.loop], [true, false]) },
    { key: 'Space', paused: true, expect: (s) => assert.deepEqual([s.paused, s.loop], [false, true]) },
    { key: 'b', expect: (s) => assert.equal(s.paused, true) },
    // The blank-screen key turns the screen back on as Space does.
    { key: 'b', paused: true, expect: (s) => assert.deepEqual([s.paused, s.loop], [false, true]) },
    { key: 'Shift+B', expect: (s) => assert.equal(s.paused, true) },
    { key: '.', expect: (s) => assert.equal(s.paused, true) },
    { key: '.', paused: true, expect: (s) => assert.deepEqual([s.paused, s.loop], [false, true]) },
    { key: 'ArrowUp', expect: (s) => assert.equal(s.speed, 4) },
    { key: 'ArrowDown', expect: (s) => assert.equal(s.speed, 2) },
    { key: 'Escape', expect: (s) => assert.equal(s.mode, 'edit-mode') },
    { key: 'PageDown', paused: true, expect: (s, b) => assert.equal(s.scrollY, b.scrollY + LINE) },
    { key: 'ArrowRight', paused: true, expect: (s, b) => assert.equal(s.scrollY, b.scrollY + LINE) },
    { key: 'PageUp', paused: true, expect: (s, b) => assert.equal(s.scrollY, Math.max(0, b.scrollY - LINE)) },
    { key: 'ArrowLeft', paused: true, expect: (s, b) => assert.equal(s.scrollY, Math.max(0, b.scrollY - LINE)) },
  ];
  for (const c of cases) {
    // With focus on Stop, Space would otherwise also stop; with focus on Pause, it would pause twice.
    for (const focus of ['btn-stop', 'btn-pause']) {
      const name = `${c.key}${c.paused ? ' while paused' : ''} with focus on ${focus}`;
      await doc.withFreshLoad({ storage: playStorage() }, async (page) => {
        await play(page, { pause: c.paused });
        // Room to step back by a line.
        if (c.key === 'PageUp' || c.key === 'ArrowLeft') await page.evaluate(() => ((scrollY = 100), applyScrollPosition()));
        await page.focus(`#${focus}`);
        await watchDefaults(page);
        const before = await state(page);
        await page.keyboard.press(c.key);
        await page.clock.runFor(200);
        const after = await state(page);
        if (c.key !== 'Escape') assert.equal(after.mode, 'play-mode', name);
        if (!c.key.startsWith('Arrow') || c.key === 'ArrowLeft' || c.key === 'ArrowRight') {
          assert.equal(after.speed, 3, name);
        }
        c.expect(after, before);
        assert.deepEqual(await page.evaluate(() => prevented.filter(([k]) => k !== 'Shift').map(([, p]) => p)), [true], name);
      });
    }
  }
  // A stepped line moves the text at once, also while paused, and the bar follows.
  await doc.withFreshLoad({ storage: playStorage() }, async (page) => {
    await play(page, { pause: true });
    const y = await state(page);
    for (let i = 0; i < 3; i++) await page.keyboard.press('PageDown');
    assert.equal(await page.$eval('#scroll-text', (t) => t.style.transform), `translateY(${-(y.scrollY + 3 * LINE)}px)`);
    assert.notEqual(await page.$eval('#scroll-progress-fill', (f) => f.style.transform), 'scaleX(0)');
    // Held down, the step repeats; Pause does not flap.
    await page.keyboard.down('PageDown');
    await page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown', repeat: true, bubbles: true })));
    await page.keyboard.up('PageDown');
    assert.equal((await state(page)).scrollY, y.scrollY + 5 * LINE);
    await page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', repeat: true, bubbles: true })));
    assert.equal((await state(page)).paused, true);
  });
});

test('Space does nothing while Pause is disabled in voice mode, and keys with Ctrl or Alt are left alone', async () => {
  await doc.withFreshLoad({ storage: playStorage({ preferVoiceMode: true }) }, async (page) => {
    await page.evaluate(() => (window.startVAD = () => new Promise(() => {}))); // a microphone still opening
    await play(page);
    assert.equal(await page.$eval('#btn-pause', (b) => b.disabled), true);
    for (const key of ['Space', 'b', '.']) {
      await page.keyboard.press(key);
      assert.deepEqual([(await state(page)).paused, await page.$eval('#btn-pause', (b) => b.title)], [false, 'Pause'], key);
    }
    assert.equal((await state(page)).mode, 'play-mode');
  });
  await doc.withFreshLoad({ storage: playStorage() }, async (page) => {
    await play(page);
    await page.evaluate(() => document.activeElement.blur());
    for (const key of ['Control+ArrowUp', 'Alt+ArrowDown', 'Control+Space', 'Alt+PageDown']) await page.keyboard.press(key);
    const s = await state(page);
    assert.deepEqual([s.speed, s.paused, s.mode], [3, false, 'play-mode']);
  });
});

test('in edit mode, under the countdown and in form controls the keys keep their own meaning', async () => {
  const KEYS = ['Space', 'b', '.', 'ArrowUp', 'ArrowDown', 'PageDown', 'PageUp', 'ArrowLeft', 'ArrowRight', 'Escape'];
  await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-settings': { countdownSeconds: 2 } } }, async (page) => {
    // Typed into the script, not taken by playback.
    await page.focus('#text-input');
    await page.keyboard.type('Go b. go');
    for (const key of KEYS) await page.keyboard.press(key);
    assert.equal(await page.inputValue('#text-input'), 'Go b. go b.');
    // Nowhere in edit mode do they start, stop or change anything.
    await page.evaluate(() => document.activeElement.blur());
    await watchDefaults(page);
    for (const key of KEYS) await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => prevented.filter(([, p]) => p)), []);
    let s = await state(page);
    assert.deepEqual([s.mode, s.speed], ['edit-mode', 3]);
    assert.equal(await stored(page, 'quorprompter-settings'), JSON.stringify({ countdownSeconds: 2 }));

    // Under the countdown nothing moves and nothing is paused; only Escape acts there (it stops).
    await page.click('#btn-play');
    await page.clock.runFor(400);
    for (const key of KEYS.filter((k) => k !== 'Escape')) await page.keyboard.press(key);
    s = await state(page);
    assert.deepEqual([s.mode, s.speed, s.paused, s.scrollY], ['play-mode', 3, false, 0]);
    await page.clock.runFor(2000);
    assert.equal((await state(page)).loop, true);

    // A slider in the settings panel keeps its arrows, a list its keys.
    await page.click('#play-mode .btn-settings');
    await page.evaluate(() => windowTasks);
    await page.focus('#countdown-slider');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('PageUp');
    await page.keyboard.press('Space');
    s = await state(page);
    assert.deepEqual([s.mode, s.speed, s.paused], ['play-mode', 3, false]);
    assert.notEqual(await page.inputValue('#countdown-slider'), '2');
  });
});

test('mirrored text moves the way the glass shows it, at every speed, and the choice is stored', async () => {
  const combos = [
    { mirrorX: false, mirrorY: false },
    { mirrorX: true, mirrorY: false },
    { mirrorX: false, mirrorY: true },
    { mirrorX: true, mirrorY: true },
  ];
  for (const combo of combos) {
    const name = JSON.stringify(combo);
    await doc.withFreshLoad({ storage: playStorage({ speed: 1, textAlign: 'left' }, combo) }, async (page) => {
      await play(page);
      // Where the script's first letter is on the screen, relative to the view.
      const firstLetter = () =>
        page.evaluate(() => {
          const range = document.createRange();
          range.setStart(scrollText.firstChild, 0);
          range.setEnd(scrollText.firstChild, 1);
          const r = range.getBoundingClientRect();
          const view = scrollContainer.getBoundingClientRect();
          return { x: r.left + r.width / 2 - view.left, y: r.top - view.top, width: view.width, scrollY };
        });
      for (let s = 1; s <= 10; s++) {
        const a = await firstLetter();
        await page.clock.runFor(160);
        const b = await firstLetter();
        const advanced = b.scrollY - a.scrollY;
        assert.ok(Math.abs(advanced - s * 0.125 * 10) < s * 0.125 * 1.5, `${name} speed ${s}: ${advanced}`);
        // Upward on a plain screen; downward when flipped top to bottom, which the glass shows as upward.
        assert.ok(Math.abs(b.y - a.y - (combo.mirrorY ? advanced : -advanced)) < 0.01, `${name} speed ${s}: ${b.y - a.y}`);
        // Left-aligned text starts at the right edge when flipped left to right.
        assert.equal(b.x > b.width / 2, combo.mirrorX, `${name} speed ${s}`);
        await page.keyboard.press('ArrowUp');
      }
      // The scroll loop still writes only its own translation; the flip belongs to the view.
      assert.match(await page.$eval('#scroll-text', (t) => t.style.transform), /^translateY\(-[\d.]+px\)$/);
    });
  }

  await doc.withFreshLoad({ storage: SEEN }, async (page) => {
    await page.click('#edit-mode .btn-settings');
    await page.evaluate(() => windowTasks);
    await page.click('#mirror-y');
    assert.equal(await page.getAttribute('#mirror-y', 'aria-pressed'), 'true');
    assert.deepEqual(JSON.parse(await stored(page, 'quorprompter-presenter')), {
      mirrorX: false, mirrorY: true, autoThreshold: false, shortcuts: DEFAULT_BINDINGS,
    });
    assert.equal(await stored(page, 'quorprompter-settings'), null);
    await page.reload();
    assert.deepEqual(await page.$eval('#scroll-container', (c) => [...c.classList]), ['mirror-y']);
    assert.equal(await page.getAttribute('#mirror-y', 'aria-pressed'), 'true');
    assert.equal(await page.getAttribute('#mirror-x', 'aria-pressed'), 'false');
  });
});

test('time left counts down while playing, follows a speed change, and is written at most once a second', async () => {
  await doc.withFreshLoad({ storage: playStorage() }, async (page) => {
    await page.click('#btn-play');
    await page.clock.runFor(150 + 2000);
    // What is left at the loop's 16 ms frames, as the text moves: the bar's distance still to go.
    const expected = () =>
      page.evaluate(() => {
        const left = scrollText.scrollHeight - scrollContainer.clientHeight - scrollY;
        return left / ((speed * 0.125 * 1000) / 16);
      });
    const shown = async () => {
      const text = await page.textContent('#time-left');
      const match = /^(\d+):(\d\d) left$/.exec(text);
      assert.ok(match, text);
      return Number(match[1]) * 60 + Number(match[2]);
    };
    const first = await shown();
    assert.ok(first > 60, `${first}`);
    assert.ok(Math.abs(first - (await expected())) <= 2, `${first} vs ${await expected()}`);

    await page.evaluate(() => {
      window.writes = 0;
      new MutationObserver((list) => (writes += list.length)).observe(timeLeftLabel, { childList: true, characterData: true, subtree: true });
    });
    await page.clock.runFor(5000);
    const later = await shown();
    assert.ok(first - later >= 4 && first - later <= 6, `${first} → ${later}`);
    assert.ok(await page.evaluate(() => writes) <= 6);

    // Twice the speed: half the time, within a second.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.clock.runFor(1100);
    const faster = await shown();
    assert.ok(Math.abs(faster - (await expected())) <= 2, `${faster} vs ${await expected()}`);
    assert.ok(Math.abs(faster - later / 2) <= 3, `${later} → ${faster}`);

    // Paused, the label stays; Stop clears it and the next Start begins afresh.
    await page.keyboard.press('Space');
    await page.clock.runFor(3000);
    assert.equal(await shown(), faster);
    await page.keyboard.press('Escape');
    await page.clock.runFor(200);
    assert.equal(await page.textContent('#time-left'), '');
  });
});

test('what today’s version stored loads with the presenter settings at their defaults, and the first save is today’s', async () => {
  const today =
    '{"opacity":"0.8","fontSize":"40","fontFamily":"Lora","textAlign":"right","speed":7,"vadThreshold":29,' +
    '"micDeviceId":"mic-2","preferVoiceMode":false,"countdownSeconds":5,"theme":"light"}';
  const defaults = (page) =>
    page.evaluate(() => ({
      mirror: [...scrollContainer.classList],
      pressed: ['mirror-x', 'mirror-y', 'auto-threshold'].map((id) => document.getElementById(id).getAttribute('aria-pressed')),
      slider: sensitivitySlider.disabled,
      threshold: speechThreshold(),
      shortcuts: [...document.querySelectorAll('.shortcut-btn')].map((b) => b.textContent),
      unavailable: !document.getElementById('shortcuts-unavailable').classList.contains('hidden'),
    }));
  const DEFAULTS = {
    mirror: [],
    pressed: ['false', 'false', 'false'],
    slider: false,
    shortcuts: ['Ctrl+Alt+Shift+Space', 'Ctrl+Alt+Shift+=', 'Ctrl+Alt+Shift+-', 'Ctrl+Alt+Shift+X'],
    unavailable: false,
  };
  await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-text': 'Hello', 'quorprompter-settings': today } }, async (page) => {
    assert.deepEqual(await defaults(page), { ...DEFAULTS, threshold: 29 });
    assert.deepEqual((await doc.app.waitForCall('shortcuts.configure')).args, { bindings: DEFAULT_BINDINGS });
    assert.equal(await stored(page, 'quorprompter-presenter'), null);
    await page.click('#btn-faster-edit');
    await page.click('#btn-slower-edit');
    assert.equal(await stored(page, 'quorprompter-settings'), today);
  });
  // Nothing stored: the first save is byte for byte today's, also after presenter settings were changed.
  await doc.withFreshLoad({ storage: SEEN }, async (page) => {
    assert.deepEqual(await defaults(page), { ...DEFAULTS, threshold: 15 });
    await page.click('#edit-mode .btn-settings');
    await page.evaluate(() => windowTasks);
    await page.click('#mirror-x');
    await page.click('#auto-threshold');
    assert.equal(await stored(page, 'quorprompter-settings'), null);
    await page.click('#btn-faster-edit');
    await page.click('#btn-slower-edit');
    assert.equal(await stored(page, 'quorprompter-settings'), DEFAULT_RECORD);
    assert.equal(await page.$eval('#sensitivity-slider', (s) => s.disabled), true);
  });
  // A damaged presenter record: each good field counts, the rest stay at their defaults.
  const damaged = [
    ['not JSON', '{mirrorX', { ...DEFAULTS }, 1],
    ['null', 'null', { ...DEFAULTS }, 0],
    ['wrong types', '{"mirrorX":"yes","mirrorY":true,"autoThreshold":1,"shortcuts":{"pause":5,"stop":"","extra":"<Alt>q"}}',
      { ...DEFAULTS, mirror: ['mirror-y'], pressed: ['false', 'true', 'false'], shortcuts: ['Ctrl+Alt+Shift+Space', 'Ctrl+Alt+Shift+=', 'Ctrl+Alt+Shift+-', 'None'] }, 0],
    ['shortcuts not an object', '{"autoThreshold":true,"shortcuts":"<Alt>q"}', { ...DEFAULTS, pressed: ['false', 'false', 'true'], slider: true }, 0],
  ];
  for (const [name, text, expected, warnings] of damaged) {
    await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-presenter': text } }, async (page) => {
      assert.deepEqual(await defaults(page), { ...expected, threshold: 15 }, name);
      assert.equal(doc.app.warnings.filter((w) => w.startsWith('Failed to load presenter settings:')).length, warnings, name);
      assert.equal(await stored(page, 'quorprompter-presenter'), text, name);
    });
  }
});

test('global shortcuts: the host is told the bindings, its answer is shown, and a pressed shortcut acts like its key', async () => {
  const statuses = (page) =>
    page.evaluate(() => ({
      unavailable: document.getElementById('shortcuts-unavailable').classList.contains('hidden') ? null : document.getElementById('shortcuts-unavailable').textContent,
      status: ['pause', 'faster', 'slower', 'stop'].map((a) => document.getElementById(`shortcut-${a}-status`).textContent),
    }));
  const answers = [
    ['one taken', () => ({ available: true, reason: null, bindings: {
      pause: { accelerator: DEFAULT_BINDINGS.pause, grabbed: false, error: 'Taken by another program' },
      faster: { accelerator: DEFAULT_BINDINGS.faster, grabbed: true, error: null },
      slower: { accelerator: DEFAULT_BINDINGS.slower, grabbed: true, error: null },
      stop: { accelerator: 'x', grabbed: false, error: 'Not a valid shortcut' },
    } }), { unavailable: null, status: ['Taken by another program', '', '', 'Not a valid shortcut'] }],
    ['Wayland', () => ({ available: false, reason: 'Global shortcuts are unavailable on Wayland sessions', bindings: {} }),
      { unavailable: 'Global shortcuts are unavailable on Wayland sessions', status: ['', '', '', ''] }],
    ['no answer', () => Promise.reject(new Error('Command shortcuts.configure not found')),
      { unavailable: 'Global shortcuts are unavailable', status: ['', '', '', ''] }],
  ];
  for (const [name, answer, expected] of answers) {
    await doc.withFreshLoad({ storage: SEEN, commands: { 'shortcuts.configure': answer } }, async (page) => {
      await doc.app.waitForCall('shortcuts.configure');
      // The answer comes back through the bridge after the call is recorded.
      for (let i = 0; i < 50 && JSON.stringify(await statuses(page)) !== JSON.stringify(expected); i++) {
        await new Promise((r) => setTimeout(r, 20));
      }
      assert.deepEqual(await statuses(page), expected, name);
      await page.click('#edit-mode .btn-settings');
      await page.evaluate(() => windowTasks);
      assert.equal(await page.isVisible('#shortcuts-unavailable'), expected.unavailable !== null, name);
      assert.equal(await page.isVisible('#shortcut-pause-status'), expected.status[0] !== '', name);
    });
  }

  // Changing a binding: click, press; Escape cancels, Backspace clears. Each change is stored and sent.
  await doc.withFreshLoad({ storage: SEEN }, async (page, host) => {
    await page.click('#edit-mode .btn-settings');
    await page.evaluate(() => windowTasks);
    await page.click('#shortcut-faster');
    assert.equal(await page.textContent('#shortcut-faster'), 'Press keys…');
    await page.keyboard.press('f'); // a bare key would be taken from every program
    await page.keyboard.press('Control+Alt+KeyF');
    assert.equal(await page.textContent('#shortcut-faster'), 'Ctrl+Alt+F');
    assert.deepEqual(host.shortcutBindings, { ...DEFAULT_BINDINGS, faster: '<Control><Alt>f' });
    assert.equal(JSON.parse(await stored(page, 'quorprompter-presenter')).shortcuts.faster, '<Control><Alt>f');

    await page.click('#shortcut-stop');
    await page.keyboard.press('Escape');
    assert.equal(await page.textContent('#shortcut-stop'), 'Ctrl+Alt+Shift+X');
    await page.click('#shortcut-stop');
    await page.keyboard.press('Backspace');
    assert.equal(await page.textContent('#shortcut-stop'), 'None');
    assert.deepEqual(host.shortcutBindings, { ...DEFAULT_BINDINGS, faster: '<Control><Alt>f', stop: '' });
    await page.click('#shortcut-pause');
    await page.keyboard.press('Control+Shift+F8');
    assert.equal(await page.textContent('#shortcut-pause'), 'Ctrl+Shift+F8');
    assert.equal(host.shortcutBindings.pause, '<Control><Shift>F8');
    assert.equal(doc.app.calls.filter((c) => c.cmd === 'shortcuts.configure').length, 4);

    doc.app.calls.length = 0;
    await page.reload();
    assert.deepEqual((await doc.app.waitForCall('shortcuts.configure')).args.bindings,
      { pause: '<Control><Shift>F8', faster: '<Control><Alt>f', slower: DEFAULT_BINDINGS.slower, stop: '' });
  });

  // Pressed anywhere on the desktop: pause toggles, faster and slower change speed, stop stops. In edit mode only
  // pause acts: it starts.
  await doc.withFreshLoad({ storage: playStorage() }, async (page, host) => {
    const press = (action) => host.emit('shortcuts://pressed', { action });
    await press('faster');
    await press('slower');
    await press('stop');
    let s = await state(page);
    assert.deepEqual([s.mode, s.speed], ['edit-mode', 3]);
    await press('pause');
    await page.clock.runFor(150 + 64);
    s = await state(page);
    assert.deepEqual([s.mode, s.paused, s.loop], ['play-mode', false, true]);
    await press('pause');
    assert.equal((await state(page)).paused, true);
    await press('pause');
    assert.equal((await state(page)).paused, false);
    await press('faster');
    await press('faster');
    await press('slower');
    await press('reboot');
    assert.equal((await state(page)).speed, 4);
    await press('stop');
    await page.clock.runFor(200);
    s = await state(page);
    assert.deepEqual([s.mode, s.loop], ['edit-mode', false]);
  });
});
