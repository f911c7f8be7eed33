// The settings record (saving, loading and its tolerance), the controls that change it, and the panel toggle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });
const withFreshLoad = (storage, body) => doc.withFreshLoad({ storage }, body);

const DEFAULT_RECORD =
  '{"opacity":"0.5","fontSize":"18","fontFamily":"Inter","textAlign":"center","speed":3,"vadThreshold":15,' +
  '"micDeviceId":"","preferVoiceMode":false,"countdownSeconds":3,"theme":"dark"}';
const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };

const record = (page) => page.evaluate(() => localStorage.getItem('quorprompter-settings'));
const forgetRecord = (page) => page.evaluate(() => localStorage.setItem('quorprompter-settings', 'stale'));
// A save that changes nothing: the countdown slider reports its own value again.
const saveNow = (page) => page.$eval('#countdown-slider', (s) => s.dispatchEvent(new Event('input')));

// Sets a control inside the (possibly closed) panel the way the user's input would, with its input or change event.
const setControl = (page, id, value, type = 'input') =>
  page.$eval(`#${id}`, (el, [v, t]) => {
    el.value = v;
    el.dispatchEvent(new Event(t, { bubbles: true }));
  }, [value, type]);

// The inline look shared by the script field and the play view. Families are given as written by the app
// ("Name", sans-serif) and compared after the browser has parsed both sides.
const textStyles = (page) =>
  page.evaluate(() =>
    ['text-input', 'scroll-text'].map((id) => {
      const s = document.getElementById(id).style;
      return [s.fontSize, s.fontFamily, s.textAlign];
    })
  );
const family = (page, name) =>
  page.evaluate((n) => {
    const probe = document.createElement('div');
    probe.style.fontFamily = `"${n}", sans-serif`;
    return probe.style.fontFamily;
  }, name);

const activeAlign = (page) => page.$$eval('.align-btn.active', (list) => list.map((b) => b.dataset.align));

test('the first save with nothing stored writes the defaults as compact JSON in key order', async () => {
  await withFreshLoad({}, async (page) => {
    assert.equal(await record(page), null);
    const inter = await family(page, 'Inter');
    assert.deepEqual(await textStyles(page), [['', inter, ''], ['', inter, '']]);
    assert.deepEqual(
      await page.evaluate(() => [sensitivitySlider.value, sensitivityValue.textContent, countdownValue.textContent]),
      ['9', '9', '3s']
    );
    await saveNow(page);
    assert.equal(await record(page), DEFAULT_RECORD);
    assert.deepEqual(doc.app.warnings, []);
  });
});

test('a stored record is applied at start and written back unchanged by the next save', async () => {
  const stored =
    '{"opacity":"0.8","fontSize":"40","fontFamily":"Lora","textAlign":"right","speed":7,"vadThreshold":29,' +
    '"micDeviceId":"mic-2","preferVoiceMode":true,"countdownSeconds":5,"theme":"light"}';
  await withFreshLoad({ 'quorprompter-settings': stored }, async (page) => {
    const lora = await family(page, 'Lora');
    assert.deepEqual(await textStyles(page), [['40px', lora, 'right'], ['40px', lora, 'right']]);
    assert.deepEqual(await activeAlign(page), ['right']);
    assert.deepEqual(
      await page.evaluate(() => ({
        opacity: document.body.style.getPropertyValue('--bg-opacity'),
        light: document.body.classList.contains('theme-light'),
        speed: [speedLabel.textContent, speedLabelEdit.textContent],
        fontSize: [fontSizeSlider.value, fontSizeValue.textContent],
        sensitivity: [sensitivitySlider.value, sensitivityValue.textContent],
        countdown: [countdownSlider.value, countdownValue.textContent],
        voice: btnVoiceEdit.classList.contains('active'),
      })),
      {
        opacity: '0.8',
        light: true,
        speed: ['7×', '7×'],
        fontSize: ['40', '40px'],
        sensitivity: ['7', '7'],
        countdown: ['5', '5s'],
        voice: true,
      }
    );
    await saveNow(page);
    assert.equal(await record(page), stored);
  });
});

test('loading tolerates odd records: numbers as numbers, unknown names, broken JSON', async () => {
  const cases = [
    {
      name: 'numeric fontSize and opacity',
      stored: '{"fontSize":20,"opacity":0.3}',
      check: async (page) => {
        assert.deepEqual((await textStyles(page)).map((s) => s[0]), ['20px', '20px']);
        assert.equal(await page.textContent('#font-size-value'), '20px');
        assert.equal(await page.evaluate(() => document.body.style.getPropertyValue('--bg-opacity')), '0.3');
      },
      saved: DEFAULT_RECORD.replace('"opacity":"0.5","fontSize":"18"', '"opacity":"0.3","fontSize":"20"'),
    },
    {
      name: 'unknown textAlign',
      stored: '{"textAlign":"middle"}',
      check: async (page) => {
        assert.deepEqual(await activeAlign(page), []);
        assert.equal(await page.$eval('#text-input', (t) => getComputedStyle(t).textAlign), 'center');
      },
      saved: DEFAULT_RECORD,
    },
    {
      name: 'unknown fontFamily',
      stored: '{"fontFamily":"Comic Sans"}',
      check: async (page) => {
        const comic = await family(page, 'Comic Sans');
        assert.deepEqual((await textStyles(page)).map((s) => s[1]), [comic, comic]);
        assert.equal(await page.inputValue('#font-select'), '');
      },
      saved: DEFAULT_RECORD.replace('"fontFamily":"Inter"', '"fontFamily":""'),
    },
    {
      name: 'empty fontFamily written by the case above',
      stored: DEFAULT_RECORD.replace('"fontFamily":"Inter"', '"fontFamily":""'),
      check: async (page) => {
        const inter = await family(page, 'Inter');
        assert.deepEqual((await textStyles(page)).map((s) => s[1]), [inter, inter]);
      },
      saved: DEFAULT_RECORD,
    },
    { name: 'no known keys', stored: '{"colour":"red"}', saved: DEFAULT_RECORD },
    { name: 'not JSON', stored: '{"opacity":', warns: true, saved: DEFAULT_RECORD },
    { name: 'JSON null', stored: 'null', warns: true, saved: DEFAULT_RECORD },
    {
      name: 'a speed stored as text still counts as a number',
      stored: '{"speed":"5"}',
      check: async (page) => {
        await page.click('#btn-faster-edit');
        assert.equal(await page.textContent('#speed-label-edit'), '6×');
      },
      saved: DEFAULT_RECORD.replace('"speed":3', '"speed":6'),
    },
    {
      name: 'damaged numbers are skipped, not applied',
      stored: '{"speed":"fast","countdownSeconds":null,"opacity":"","fontSize":"big","preferVoiceMode":"yes"}',
      saved: DEFAULT_RECORD,
    },
  ];
  for (const { name, stored, check, saved, warns = false } of cases) {
    await withFreshLoad({ ...SEEN, 'quorprompter-settings': stored }, async (page) => {
      if (check) await check(page);
      const warnings = doc.app.warnings.filter((w) => w.startsWith('Failed to load settings:'));
      assert.equal(warnings.length, warns ? 1 : 0, `${name}: ${doc.app.warnings}`);
      await saveNow(page);
      assert.equal(await record(page), saved, name);
    });
  }
});

test('a stored speed or countdown outside its range is rounded and clamped; the threshold is kept as stored', async () => {
  // [stored speed, stored countdown, speed applied, countdown applied]
  const cases = [
    [0, 2.5, 1, 3],
    [-2, -1, 1, 0],
    [2.5, 0.4, 3, 0],
    [11, 11, 10, 10],
    [9.6, 10.5, 10, 10],
    ['4.5', '7', 5, 7],
  ];
  for (const [storedSpeed, storedCountdown, speed, countdown] of cases) {
    const stored = JSON.stringify({ ...JSON.parse(DEFAULT_RECORD), speed: storedSpeed, vadThreshold: -5, countdownSeconds: storedCountdown });
    const name = `speed ${storedSpeed}, countdown ${storedCountdown}`;
    await withFreshLoad({ ...SEEN, 'quorprompter-settings': stored }, async (page) => {
      assert.deepEqual(
        await page.evaluate(() => [speed, speedLabel.textContent, speedLabelEdit.textContent, countdownSeconds, countdownSlider.value, countdownValue.textContent]),
        [speed, `${speed}×`, `${speed}×`, countdown, String(countdown), `${countdown}s`],
        name
      );
      await page.$eval('.align-btn[data-align="center"]', (b) => b.click());
      const saved = DEFAULT_RECORD.replace('"speed":3', `"speed":${speed}`)
        .replace('"vadThreshold":15', '"vadThreshold":-5')
        .replace('"countdownSeconds":3', `"countdownSeconds":${countdown}`);
      assert.equal(await record(page), saved, name);
    });
  }
});

test('the speed buttons step within 1 … 10, flash the label in view for two frames, and save every press', async () => {
  const cases = [
    [3, 'btn-faster-edit', 4],
    [3, 'btn-slower-edit', 2],
    [10, 'btn-faster-edit', 10],
    [1, 'btn-slower-edit', 1],
  ];
  for (const [from, button, to] of cases) {
    await withFreshLoad({ ...SEEN, 'quorprompter-settings': { speed: from } }, async (page) => {
      await forgetRecord(page);
      await page.click(`#${button}`);
      assert.equal(JSON.parse(await record(page)).speed, to, `${from} ${button}`);
      assert.deepEqual(
        await page.evaluate(() => [speedLabel.innerHTML, speedLabelEdit.innerHTML]),
        Array(2).fill(`${to}<span class="speed-unit">×</span>`)
      );
      assert.deepEqual(await page.$$eval('.flash', (l) => l.map((e) => e.id)), ['speed-label-edit']);
      await page.clock.runFor(16);
      assert.deepEqual(await page.$$eval('.flash', (l) => l.map((e) => e.id)), ['speed-label-edit']);
      await page.clock.runFor(16);
      assert.deepEqual(await page.$$eval('.flash', (l) => l.map((e) => e.id)), []);
    });
  }
});

test('a speed change during playback flashes the play label and applies from the next frame', async () => {
  await withFreshLoad({ ...SEEN, 'quorprompter-text': 'Some words to read.', 'quorprompter-settings': { countdownSeconds: 0, speed: 1 } }, async (page) => {
    await page.click('#btn-play');
    await page.clock.runFor(150);
    await page.clock.runFor(16);
    assert.equal(await page.$eval('#scroll-text', (e) => e.style.transform), 'translateY(-0.125px)');
    await page.click('#btn-faster');
    assert.deepEqual(await page.$$eval('.flash', (l) => l.map((e) => e.id)), ['speed-label']);
    await page.clock.runFor(16);
    assert.equal(await page.$eval('#scroll-text', (e) => e.style.transform), 'translateY(-0.375px)');
    assert.equal(JSON.parse(await record(page)).speed, 2);
  });
});

test('every slider, list and align button applies at once to both text elements and saves', async () => {
  await withFreshLoad(SEEN, async (page) => {
    const steps = [
      [() => setControl(page, 'opacity-slider', '0.2'), { opacity: '0.2' }],
      [() => setControl(page, 'font-size-slider', '60'), { fontSize: '60' }],
      [() => setControl(page, 'font-select', 'Roboto Mono', 'change'), { fontFamily: 'Roboto Mono' }],
      [() => page.$eval('.align-btn[data-align="justify"]', (b) => b.click()), { textAlign: 'justify' }],
      [() => setControl(page, 'countdown-slider', '0'), { countdownSeconds: 0 }],
      [() => setControl(page, 'sensitivity-slider', '10'), { vadThreshold: 5 }],
      [() => setControl(page, 'theme-select', 'light', 'change'), { theme: 'light' }],
    ];
    let expected = JSON.parse(DEFAULT_RECORD);
    for (const [act, change] of steps) {
      await forgetRecord(page);
      await act();
      expected = { ...expected, ...change };
      assert.equal(await record(page), JSON.stringify(expected), JSON.stringify(change));
    }
    assert.deepEqual(await textStyles(page), Array(2).fill(['60px', await family(page, 'Roboto Mono'), 'justify']));
    assert.deepEqual(
      await page.evaluate(() => ({
        opacity: document.body.style.getPropertyValue('--bg-opacity'),
        labels: [fontSizeValue.textContent, countdownValue.textContent, sensitivityValue.textContent],
        light: document.body.classList.contains('theme-light'),
        align: [...document.querySelectorAll('.align-btn.active')].map((b) => b.dataset.align),
      })),
      { opacity: '0.2', labels: ['60px', '0s', '10'], light: true, align: ['justify'] }
    );
  });
});

test('the settings panel stays opaque at every background opacity, in both themes', async () => {
  await withFreshLoad(SEEN, async (page) => {
    const colours = () =>
      page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(settingsPanel).backgroundColor]);
    await setControl(page, 'opacity-slider', '0.2');
    assert.deepEqual(await colours(), ['rgba(0, 0, 0, 0.2)', 'rgb(26, 26, 26)']);
    await setControl(page, 'theme-select', 'light', 'change');
    await setControl(page, 'opacity-slider', '1');
    assert.deepEqual(await colours(), ['rgb(255, 255, 255)', 'rgb(240, 240, 240)']);
  });
});

// Switches the system appearance and waits until the page has been told (after the app's own listener).
async function switchSystemScheme(page, scheme) {
  await page.evaluate(() => {
    window.schemeChanges = 0;
    matchMedia('(prefers-color-scheme: light)').addEventListener('change', () => window.schemeChanges++, { once: true });
  });
  await page.emulateMedia({ colorScheme: scheme });
  await page.waitForFunction(() => window.schemeChanges === 1);
}

test('theme "system" follows the system appearance live; "dark" and "light" ignore it', async () => {
  const { page } = doc.app;
  const light = () => page.evaluate(() => document.body.classList.contains('theme-light'));
  await page.emulateMedia({ colorScheme: 'light' });
  try {
    await withFreshLoad({ ...SEEN, 'quorprompter-settings': { theme: 'system' } }, async () => {
      assert.equal(await light(), true);
      await switchSystemScheme(page, 'dark');
      assert.equal(await light(), false);
      await switchSystemScheme(page, 'light');
      assert.equal(await light(), true);
      await setControl(page, 'theme-select', 'dark', 'change');
      assert.equal(await light(), false);
      await switchSystemScheme(page, 'dark');
      await switchSystemScheme(page, 'light');
      assert.equal(await light(), false);
      await setControl(page, 'theme-select', 'light', 'change');
      await switchSystemScheme(page, 'dark');
      assert.equal(await light(), true);
      await setControl(page, 'theme-select', 'system', 'change');
      assert.equal(await light(), false);
      assert.equal(JSON.parse(await record(page)).theme, 'system');
    });
  } finally {
    await page.emulateMedia({ colorScheme: 'dark' });
  }
});

// The toolkit draws the selects' pop-up lists: it is told each chosen theme once, and "System" gives it back the
// desktop's own (null), which is what the colour-scheme query reads. A start in "System" tells it nothing.
test('the toolkit follows "dark" and "light", and is handed back to the desktop for "system"', async () => {
  const { page } = doc.app;
  const told = () => doc.app.calls.filter((c) => c.cmd === 'window.set_theme').map((c) => c.args.value);
  const cases = [
    ['system', [], [['dark', ['dark']], ['dark', ['dark']], ['light', ['dark', 'light']], ['system', ['dark', 'light', null]]]],
    ['dark', ['dark'], [['system', ['dark', null]], ['light', ['dark', null, 'light']]]],
    ['light', ['light'], [['light', ['light']], ['dark', ['light', 'dark']]]],
  ];
  for (const [stored, atStart, steps] of cases) {
    await withFreshLoad({ ...SEEN, 'quorprompter-settings': { theme: stored } }, async () => {
      await page.evaluate(() => window.__HOST__.core.invoke('window.is_maximized', { label: 'main' }));
      assert.deepEqual(told(), atStart, `start in ${stored}`);
      for (const [choice, expected] of steps) {
        await setControl(page, 'theme-select', choice, 'change');
        // Calls reach the host in order: one answered after the change means the change's call has arrived.
        await page.evaluate(() => window.__HOST__.core.invoke('window.is_maximized', { label: 'main' }));
        assert.deepEqual(told(), expected, `${stored}, then ${choice}`);
      }
      assert.equal(doc.app.warnings.filter((w) => /toolkit/.test(w)).length, 0);
    });
  }
});

// The fake host keeps the window in physical pixels; these tests put it on a display with scale factor 2.
async function onRetinaWindow(body) {
  const { host, page } = doc.app;
  const saved = { ...host.win };
  const setSize = host.commands['window.set_size'];
  Object.assign(host.win, { width: 800, height: 540, scaleFactor: 2 });
  try {
    await body(page, host);
  } finally {
    host.commands['window.set_size'] = setSize;
    Object.assign(host.win, saved);
    await page.setViewportSize({ width: saved.width, height: saved.height });
  }
}

const sizesSet = () => doc.app.calls.filter((c) => c.cmd === 'window.set_size').map((c) => c.args.value);
const panelHidden = (page) => page.$eval('#settings-panel', (p) => p.classList.contains('hidden'));

test('the panel toggle widens and narrows the window by 280 logical pixels', async () => {
  await onRetinaWindow(async (page, host) => {
    await withFreshLoad(SEEN, async () => {
      await page.click('#edit-mode .btn-settings');
      await doc.app.waitForCall('window.set_size');
      assert.equal(await panelHidden(page), false);
      await page.waitForFunction(() => window.innerWidth === 680);
      assert.deepEqual([host.win.width, host.win.height], [1360, 540]);

      await page.click('#edit-mode .btn-settings');
      await doc.app.waitForCall('window.set_size', { match: (c) => c.args.value.Logical.width === 400 });
      assert.equal(await panelHidden(page), true);
      assert.deepEqual(sizesSet(), [
        { Logical: { width: 680, height: 270 } },
        { Logical: { width: 400, height: 270 } },
      ]);
      assert.deepEqual(
        doc.app.calls.map((c) => c.cmd).filter((c) => c.startsWith('window.') && c !== 'window.set_theme'),
        ['window.inner_size', 'window.scale_factor', 'window.set_size', 'window.inner_size', 'window.scale_factor', 'window.set_size']
      );
      assert.equal(await record(page), null); // opening and closing the panel doesn't save
    });
  });
});

test('both settings buttons tell whether the panel is open, also after a reset closed it', async () => {
  await withFreshLoad(SEEN, async (page) => {
    const expanded = () => page.$$eval('.btn-settings', (list) => list.map((b) => [b.getAttribute('aria-expanded'), b.getAttribute('aria-controls')]));
    assert.deepEqual(await expanded(), Array(2).fill(['false', 'settings-panel']));
    await page.click('#edit-mode .btn-settings');
    await page.evaluate(() => windowTasks);
    assert.deepEqual(await expanded(), Array(2).fill(['true', 'settings-panel']));
    await page.$eval('#btn-reset-position', (b) => b.click());
    await page.waitForFunction(() => !settingsOpen);
    assert.deepEqual(await expanded(), Array(2).fill(['false', 'settings-panel']));
    await page.clock.runFor(50);
    await page.evaluate(() => windowTasks);
  });
});

test('overlapping toggles run one after another, so the window never drifts from the panel state', async () => {
  await onRetinaWindow(async (page, host) => {
    const setSize = host.commands['window.set_size'];
    host.commands['window.set_size'] = async (...args) => {
      await new Promise((resolve) => setTimeout(resolve, 150));
      return setSize(...args);
    };
    await withFreshLoad(SEEN, async () => {
      for (let i = 0; i < 3; i++) await page.$eval('#edit-mode .btn-settings', (b) => b.click());
      await doc.app.waitForCall('window.set_size', { match: () => sizesSet().length === 3 });
      await page.waitForFunction(() => window.innerWidth === 680);
      assert.deepEqual(sizesSet().map((v) => v.Logical.width), [680, 400, 680]);
      assert.equal(await panelHidden(page), false);
    });
  });
});

test('the panel stays open across Start and Stop, and its button works in both toolbars', async () => {
  await withFreshLoad({ ...SEEN, 'quorprompter-text': 'Hello', 'quorprompter-settings': { countdownSeconds: 0 } }, async (page) => {
    await page.click('#edit-mode .btn-settings');
    await doc.app.waitForCall('window.set_size');
    await page.click('#btn-play');
    await page.clock.runFor(150);
    assert.equal(await panelHidden(page), false);
    await page.click('#btn-stop');
    await page.clock.runFor(150);
    assert.equal(await panelHidden(page), false);
    await page.click('#btn-play');
    await page.clock.runFor(150);
    await page.click('#play-mode .btn-settings');
    await doc.app.waitForCall('window.set_size', { match: () => sizesSet().length === 2 });
    assert.equal(await panelHidden(page), true);
    await page.setViewportSize({ width: 425, height: 270 });
  });
  Object.assign(doc.app.host.win, { width: 425, height: 270 });
});

test('a failed size query leaves the panel alone; a failed resize still toggles it; neither reaches the console', async () => {
  const { host } = doc.app;
  const original = { ...host.commands };
  try {
    host.commands['window.inner_size'] = () => {
      throw new Error('window not found');
    };
    await withFreshLoad(SEEN, async (page) => {
      await page.click('#edit-mode .btn-settings');
      await doc.app.waitForCall('window.inner_size');
      await page.evaluate(() => windowTasks);
      assert.equal(await panelHidden(page), true);
      assert.equal(sizesSet().length, 0);

      host.commands['window.inner_size'] = original['window.inner_size'];
      host.commands['window.set_size'] = () => {
        throw new Error('window not found');
      };
      await page.click('#edit-mode .btn-settings');
      await doc.app.waitForCall('window.set_size');
      await page.evaluate(() => windowTasks);
      assert.equal(await panelHidden(page), false);

      // The interface isn't stuck: the next toggle goes through.
      host.commands['window.set_size'] = original['window.set_size'];
      await page.click('#edit-mode .btn-settings');
      await doc.app.waitForCall('window.set_size', { match: () => sizesSet().length === 2 });
      await page.evaluate(() => windowTasks);
      assert.equal(await panelHidden(page), true);
      assert.deepEqual(sizesSet().map((v) => v.Logical.width), [705, 145]);
      assert.equal(doc.app.warnings.length, 2);
    });
  } finally {
    Object.assign(host.commands, original);
    Object.assign(host.win, { width: 425, height: 270 });
    await doc.app.page.setViewportSize({ width: 425, height: 270 });
  }
});
