// The document's frame: markup and head, window buttons, reset of position and size, and host failures.
// Real timers here: the reset's 50 ms pause is measured on the host side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { performance } from 'node:perf_hooks';
import { useDocument } from './document-fixture.mjs';
import { openApp } from './harness.mjs';

const doc = useDocument();
const { withFreshLoad } = doc;

const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
// The toolkit's theme is told at every start (document-settings covers it).
const windowCalls = () =>
  doc.app.calls.filter((c) => c.cmd.startsWith('window.') && !['window.start_dragging', 'window.set_theme'].includes(c.cmd));
const monitorOf = (width, scaleFactor, position = { x: 0, y: 0 }) => {
  const size = { width, height: 1080 };
  return { name: 'Display', size, position, workArea: { position, size }, scaleFactor };
};
const TRUTHFUL_TEXTS = {
  banner: 'This window stays on top. Paste your script, position the window, and press Start.',
  placeholder: 'Paste your script here and press Start',
};
const CAPTURE_EXCLUDED_TEXTS = {
  banner: 'This window stays on top and is invisible to screen recording. Paste your script, position the window, and press Start.',
  placeholder: 'Paste your script here and press Start — this overlay is invisible to screen recording',
};
const privacyTexts = (page) =>
  page.evaluate(() => ({
    banner: document.querySelector('#welcome-banner .welcome-text').textContent,
    placeholder: document.getElementById('text-input').placeholder,
  }));

test('the document head loads only its own style sheet (which brings the fonts); the script comes last', async () => {
  await withFreshLoad({}, async (page) => {
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      title: document.title,
      links: [...document.head.querySelectorAll('link')].map((l) => [l.rel, l.getAttribute('href'), l.getAttribute('crossorigin')]),
      lastInBody: document.body.lastElementChild.outerHTML,
      inlineScripts: document.querySelectorAll('script:not([src])').length,
    }));
    assert.equal(head.lang, 'en');
    assert.equal(head.title, 'Quor Prompter');
    assert.deepEqual(head.links, [['stylesheet', 'styles.css', null]]);
    assert.equal(head.lastInBody, '<script src="app.js"></script>');
    assert.equal(head.inlineScripts, 0);
  });
});

test('tooltips, texts and drag marks are where the interface needs them', async () => {
  await withFreshLoad({}, async (page) => {
    const titles = await page.evaluate(() =>
      Object.fromEntries([...document.querySelectorAll('[title]')].map((el) => [el.id || `${el.className}:${el.dataset.align || el.closest('[id]').id}`, el.title]))
    );
    assert.deepEqual(titles, {
      'btn-minimize': 'Minimize',
      'btn-close': 'Close',
      'btn-slower-edit': 'Slower',
      'btn-faster-edit': 'Faster',
      'btn-voice-edit': 'Scroll when you speak',
      'btn-settings:edit-mode': 'Settings',
      'btn-slower': 'Slower',
      'btn-faster': 'Faster',
      'btn-voice': 'Scroll when you speak',
      'btn-pause': 'Pause',
      'btn-stop': 'Stop',
      'btn-settings:play-mode': 'Settings',
      'align-btn:left': 'Left',
      'align-btn active:center': 'Center',
      'align-btn:right': 'Right',
      'align-btn:justify': 'Justify',
      'mirror-x': 'Flip left and right, for teleprompter glass',
      'mirror-y': 'Flip top and bottom, for teleprompter glass',
      'auto-threshold': "Learn the room's noise and listen for speech above it",
      'btn-open': 'Open a script file (Ctrl+O)',
      'btn-from-top': 'Start from the top',
      'reading-line': 'Drag to move the reading line',
      'reading-sections': 'Lines starting with # are section titles (keys 1–9 jump to them); [text in brackets] is a cue',
      'reading-pace': 'Set the speed in words per minute',
      'reading-resume': 'Start where you stopped',
      'reading-line-toggle': 'Show the reading line; drag it in play mode',
      'voice-mode-pause': "The text moves while you speak and waits while you're quiet",
      'voice-mode-follow': 'The text follows the words you read, for English scripts. Your voice never leaves this computer.',
      'follow-mark': 'Highlight the word you just read',
      'follow-notice-switch': 'Scroll while you speak, without following the words',
      ...Object.fromEntries(['pause', 'faster', 'slower', 'stop'].map((a) => [`shortcut-${a}`, 'Click, then press the new shortcut (Esc cancels, Backspace clears)'])),
      'update-toast-close': 'Dismiss',
    });
    const texts = await page.evaluate(() => ({
      play: document.getElementById('btn-play').textContent.trim(),
      placeholder: document.getElementById('text-input').placeholder,
      fonts: [...document.querySelectorAll('#font-select option')].map((o) => [o.value, o.textContent]),
      themes: [...document.querySelectorAll('#theme-select option')].map((o) => [o.value, o.textContent]),
      mics: [...document.querySelectorAll('#mic-select option')].map((o) => [o.value, o.textContent]),
      sections: [...document.querySelectorAll('.settings-section-title')].map((t) => [t.textContent, getComputedStyle(t).textTransform]),
      toast: ['update-toast-text', 'update-toast-btn', 'update-toast-close'].map((id) => document.getElementById(id).textContent),
      dragMarked: [...document.querySelectorAll('[data-drag-region]')].map((el) => el.id || el.className || el.tagName),
      hiddenAtLoad: [...document.querySelectorAll('.hidden')].map((el) => el.id),
    }));
    assert.deepEqual(texts, {
      play: 'Start',
      placeholder: TRUTHFUL_TEXTS.placeholder,
      fonts: ['Inter', 'Open Sans', 'Merriweather', 'Lora', 'Roboto Mono'].map((f) => [f, f]),
      themes: [['dark', 'Dark'], ['light', 'Light'], ['system', 'System']],
      mics: [['', 'Default']],
      sections: [['Prompter', 'uppercase'], ['Reading', 'uppercase'], ['Mic', 'uppercase'], ['Playback', 'uppercase'], ['Global shortcuts', 'uppercase']],
      toast: ['Update available', 'Update', '×'],
      dragMarked: ['drag-bar', 'title-group', 'title-icon', 'SPAN'],
      hiddenAtLoad: ['import-message', 'file-input', 'btn-from-top', 'play-mode', 'countdown-overlay', 'follow-notice', 'reading-line', 'voice-hint', 'settings-panel', 'follow-status', 'shortcuts-unavailable',
        'shortcuts-route', 'update-toast'],
    });

    // Pressing the title drags the window; pressing a window button doesn't.
    await page.mouse.click(...(await centre(page, '#drag-bar .title-group span')));
    await doc.app.waitForCall('window.start_dragging');
    await page.click('#btn-minimize');
    await doc.app.waitForCall('window.minimize');
    assert.equal(doc.app.calls.filter((c) => c.cmd === 'window.start_dragging').length, 1);
  });
});

async function centre(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

test('the countdown covers the play toolbar, so none of its buttons can be pressed', async () => {
  await withFreshLoad({ storage: { ...SEEN, 'quorprompter-text': 'Words', 'quorprompter-settings': { countdownSeconds: 10 } } }, async (page) => {
    await page.click('#btn-play');
    await page.waitForSelector('#countdown-overlay:not(.hidden)');
    for (const id of ['btn-pause', 'btn-stop', 'btn-faster', 'btn-voice']) {
      const [x, y] = await centre(page, `#${id}`);
      assert.equal(await page.evaluate(([px, py]) => document.elementFromPoint(px, py).closest('#countdown-overlay') !== null, [x, y]), true, id);
    }
  });
});

test('with reduced motion every transition and animation is instantaneous', async () => {
  await doc.app.page.emulateMedia({ reducedMotion: 'reduce' });
  try {
    await withFreshLoad({}, async (page) => {
      const timings = await page.evaluate(() => {
        const flash = document.getElementById('speed-label-edit');
        const number = document.getElementById('countdown-number');
        return {
          mode: getComputedStyle(document.getElementById('edit-mode')).transitionDuration,
          label: getComputedStyle(flash).transitionDuration,
          tick: [getComputedStyle(number).animationDuration, getComputedStyle(number).animationIterationCount],
          fill: getComputedStyle(document.getElementById('btn-voice'), '::before').transitionDuration,
        };
      });
      assert.deepEqual(timings, { mode: '1e-05s', label: '1e-05s', tick: ['1e-05s', '1'], fill: '1e-05s' });
      // The ring would still empty frame by frame: it stays out, and the number counts alone.
      assert.equal(await page.$eval('#countdown-ring-progress', (c) => getComputedStyle(c).display), 'none');
    });
  } finally {
    await doc.app.page.emulateMedia({ reducedMotion: 'no-preference' });
  }
  const normal = await doc.app.page.evaluate(() => getComputedStyle(document.getElementById('edit-mode')).transitionDuration);
  assert.equal(normal, '0.15s');
  assert.equal(await doc.app.page.$eval('#countdown-ring-progress', (c) => getComputedStyle(c).display), 'inline');
});

test('neither the first frame nor the start-up script waits for the font files, which apply once they arrive', async () => {
  // The font files are served only once the document has run its script and drawn two frames.
  let whileHeld = null;
  const requested = [];
  const app = await openApp(doc.browser, {
    fontFiles: async (route) => {
      const page = route.request().frame().page();
      requested.push(new URL(route.request().url()).pathname);
      try {
        await page.waitForFunction(() => document.documentElement.classList.contains('frosted'), null, { timeout: 10000 });
        whileHeld = await page.evaluate(() => ({
          family: document.getElementById('text-input').style.fontFamily,
          inter: [...document.fonts].filter((f) => f.family.replaceAll('"', '') === 'Inter').map((f) => f.status),
        }));
        // The placeholder is drawn meanwhile (in the fallback face), not hidden until the file comes. Through the
        // protocol: Playwright's own screenshots wait for the fonts.
        const field = page.locator('#text-input');
        const clip = { ...(await field.boundingBox()), scale: 1 };
        const cdp = await page.context().newCDPSession(page);
        const shot = async () => (await cdp.send('Page.captureScreenshot', { clip })).data;
        whileHeld.drawn = await shot();
        await field.evaluate((el) => el.style.setProperty('--color-placeholder', 'transparent'));
        whileHeld.withoutText = await shot();
        await field.evaluate((el) => el.style.removeProperty('--color-placeholder'));
        await cdp.detach();
      } finally {
        await route.continue();
      }
    },
  });
  try {
    // The first frame went up with the fallback face while the default family's file was still on its way.
    assert.equal(whileHeld?.family.replaceAll('"', ''), 'Inter, sans-serif');
    assert.ok(whileHeld.inter.includes('loading'), JSON.stringify(whileHeld.inter));
    assert.ok(whileHeld.drawn !== whileHeld.withoutText, 'the placeholder waited for the font file');
    await app.page.waitForFunction(() =>
      [...document.fonts].some((f) => f.family.replaceAll('"', '') === 'Inter' && f.status === 'loaded'));
    assert.deepEqual(requested, ['/fonts/inter-latin-400-normal.woff2']);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('the first frame is drawn without the frosted blurs, which come with the next one', async () => {
  // What the first frame after the document's script has run will draw, and what the page draws later.
  await doc.app.page.addInitScript(() => {
    window.readBlurs = () => ({
      bar: getComputedStyle(document.querySelector('#edit-mode .floating-bar'), '::before').backdropFilter,
      hint: getComputedStyle(document.getElementById('voice-hint')).backdropFilter,
      toast: getComputedStyle(document.getElementById('update-toast')).backdropFilter,
    });
    const frame = () => {
      if ('afterFirstFrame' in window) window.firstFrameBlurs = readBlurs();
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  await withFreshLoad({}, async (page) => {
    await page.waitForFunction(() => window.firstFrameBlurs && document.documentElement.classList.contains('frosted'));
    assert.deepEqual(await page.evaluate(() => firstFrameBlurs), { bar: 'none', hint: 'none', toast: 'none' });
    assert.deepEqual(await page.evaluate(() => readBlurs()), { bar: 'blur(16px)', hint: 'blur(12px)', toast: 'blur(12px)' });
  });
});

// Where the host says no blur is drawn, text under a surface would show through it as it is: each surface over the
// script gets a fill of at least 95 % instead, in both themes, and asks for no blur at any frame.
test('without the host\'s blur the surfaces over the script are solid, and with it they stay frosted', async () => {
  const surfaces = () => {
    const alpha = (color) => {
      const m = /rgba?\(([^)]+)\)/.exec(color);
      const parts = m ? m[1].split(',').map(Number) : [];
      return parts.length === 4 ? parts[3] : parts.length === 3 ? 1 : 0;
    };
    const read = (el, pseudo) => {
      const s = getComputedStyle(el, pseudo);
      return { blur: s.backdropFilter, alpha: alpha(s.backgroundColor) };
    };
    document.getElementById('time-left').textContent = '2:28 left';
    return {
      bars: [...document.querySelectorAll('.floating-bar')].map((b) => read(b, '::before')),
      hint: read(document.getElementById('voice-hint')),
      toast: read(document.getElementById('update-toast')),
      timeLeft: read(document.getElementById('time-left')),
    };
  };
  for (const backdropBlur of [false, true]) {
    const app = await openApp(doc.browser, { backdropBlur });
    try {
      await app.page.waitForFunction(() => document.documentElement.classList.contains('frosted'));
      for (const theme of ['dark', 'light']) {
        await app.page.evaluate((t) => document.body.classList.toggle('theme-light', t === 'light'), theme);
        const s = await app.page.evaluate(surfaces);
        const all = [...s.bars, s.hint, s.toast, s.timeLeft];
        const name = `${backdropBlur ? 'blur drawn' : 'no blur'}, ${theme}`;
        assert.equal(all.length, 5, name);
        for (const one of all) {
          if (backdropBlur) {
            assert.match(one.blur, /^blur\(1[26]px\)$/, name);
            assert.ok(one.alpha < 0.5, `${name}: frosted, not filled (${one.alpha})`);
          } else {
            assert.equal(one.blur, 'none', name);
            assert.ok(one.alpha >= 0.95, `${name}: a fill of ${one.alpha}`);
          }
        }
      }
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  }
});

test('the screen-capture claim shows only where the host keeps the window out of capture', async () => {
  // The default host (placeholder left as it is) and the markup itself: the texts that hold everywhere.
  await withFreshLoad({}, async (page) => {
    assert.deepEqual(await privacyTexts(page), TRUTHFUL_TEXTS);
    const markup = await page.evaluate(() => fetch('index.html').then((r) => r.text()));
    assert.equal(markup.includes('invisible to screen recording'), false);
  });

  const excluded = await openApp(doc.browser, { captureExclusion: true });
  try {
    assert.equal(await excluded.page.evaluate(() => window.__HOST__.platform.captureExclusion), true);
    assert.deepEqual(await privacyTexts(excluded.page), CAPTURE_EXCLUDED_TEXTS);
    assert.deepEqual(excluded.errors, []);
  } finally {
    await excluded.close();
  }

  // Without the host's start-of-page scripts at all.
  const context = await doc.browser.newContext();
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (err) => errors.push(err.message));
    await context.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort('blockedbyclient'));
    await page.goto(`${doc.app.origin}/index.html`);
    assert.equal(await page.evaluate(() => typeof window.__HOST__), 'undefined');
    assert.deepEqual(await privacyTexts(page), TRUTHFUL_TEXTS);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the buttons drawn as a cross have names a screen reader can say', async () => {
  await withFreshLoad({}, async (page) => {
    const named = (name) =>
      page.getByRole('button', { name, exact: true, includeHidden: true }).evaluateAll((list) => list.map((b) => b.id));
    assert.deepEqual(await named('Dismiss'), ['import-message-dismiss', 'follow-notice-dismiss', 'voice-hint-dismiss', 'update-toast-close']);
    assert.deepEqual(await named('Close'), ['btn-close']);
    assert.deepEqual(await named('×'), []);
  });
});

test('minimise and close ask the host for exactly that', async () => {
  await withFreshLoad({}, async (page, host) => {
    await page.click('#btn-minimize');
    await page.click('#btn-close');
    await doc.app.waitForCall('window.close');
    assert.deepEqual(windowCalls(), [
      { cmd: 'window.minimize', args: { label: 'main' } },
      { cmd: 'window.close', args: { label: 'main' } },
    ]);
    assert.deepEqual([host.win.minimized, host.win.closed], [true, true]);
  });
});

test('reset sets 400 × 250, waits 50 ms, then moves to the top centre of the monitor', async () => {
  const cases = [
    { width: 3024, scale: 2, x: 556 },
    { width: 2560, scale: 1, x: 1080 },
    { width: 1367, scale: 1, x: 484 }, // 483.5 rounds up
    // Monitors away from the desktop's origin: their physical origin counts in logical units too.
    { width: 1920, scale: 1, position: { x: 1920, y: 0 }, x: 2680 },
    { width: 3024, scale: 2, position: { x: 2560, y: 0 }, x: 1836 },
    { width: 2560, scale: 1, position: { x: -2560, y: -400 }, x: -1480, y: -400 },
    { width: 3024, scale: 2, position: { x: 0, y: 2160 }, x: 556, y: 1080 },
  ];
  for (const { width, scale, position, x, y = 0 } of cases) {
    const setSize = doc.app.host.commands['window.set_size'];
    let resizedAt = 0;
    let askedAt = 0;
    const commands = {
      'window.set_size': async (...args) => {
        const result = await setSize(...args);
        resizedAt = performance.now();
        return result;
      },
      'window.current_monitor': () => ((askedAt = performance.now()), monitorOf(width, scale, position)),
    };
    await withFreshLoad({ storage: SEEN, commands }, async (page, host) => {
      host.win.scaleFactor = scale;
      await page.click('#edit-mode .btn-settings');
      await doc.app.waitForCall('window.set_size');
      assert.equal(await page.$eval('#settings-panel', (p) => p.classList.contains('hidden')), false);
      doc.app.calls.length = 0;

      await page.$eval('#btn-reset-position', (b) => b.click());
      await doc.app.waitForCall('window.set_position');
      assert.deepEqual(windowCalls(), [
        { cmd: 'window.set_size', args: { label: 'main', value: { Logical: { width: 400, height: 250 } } } },
        { cmd: 'window.current_monitor', args: {} },
        { cmd: 'window.set_position', args: { label: 'main', value: { Logical: { x, y } } } },
      ]);
      assert.ok(askedAt - resizedAt >= 45, `moved ${askedAt - resizedAt} ms after resizing`);
      assert.equal(await page.$eval('#settings-panel', (p) => p.classList.contains('hidden')), true);
      assert.deepEqual([host.win.x, host.win.y], [x * scale, y * scale]);
    });
  }
});

test('reset without a current monitor only resets the size; a failing step skips the rest', async () => {
  await withFreshLoad({ storage: SEEN, monitor: null }, async (page) => {
    await page.$eval('#btn-reset-position', (b) => b.click());
    await doc.app.waitForCall('window.current_monitor');
    await page.evaluate(() => windowTasks);
    assert.deepEqual(windowCalls().map((c) => c.cmd), ['window.set_size', 'window.current_monitor']);
    assert.deepEqual(doc.app.warnings, []);
  });
  const refuse = () => {
    throw new Error('window not found');
  };
  await withFreshLoad({ storage: SEEN, commands: { 'window.set_size': refuse } }, async (page) => {
    await page.$eval('#btn-reset-position', (b) => b.click());
    await doc.app.waitForCall('window.set_size');
    await page.evaluate(() => windowTasks);
    await page.waitForTimeout(100);
    assert.deepEqual(windowCalls().map((c) => c.cmd), ['window.set_size']);
    assert.equal(doc.app.warnings.length, 1);
  });
});

test('every host command refusing leaves no error in the console and the interface working', async () => {
  const refuse = () => {
    throw new Error('Command not allowed by ACL');
  };
  const commands = Object.fromEntries(
    ['window.minimize', 'window.close', 'window.set_size', 'window.inner_size', 'window.current_monitor', 'event.listen', 'deep_link.get_current', 'shortcuts.configure'].map(
      (c) => [c, refuse]
    )
  );
  await withFreshLoad({ storage: { ...SEEN, 'quorprompter-text': 'Still here' }, commands }, async (page) => {
    await doc.app.waitForCall('deep_link.get_current');
    for (const selector of ['#btn-minimize', '#btn-close', '#edit-mode .btn-settings']) await page.click(selector);
    await page.$eval('#btn-reset-position', (b) => b.click());
    await doc.app.waitForCall('window.set_size');
    await page.evaluate(() => windowTasks);
    await page.waitForTimeout(100);
    assert.deepEqual(
      doc.app.warnings.map((w) => w.split(':')[0]).sort(),
      [
        'Failed to close the window',
        'Failed to get initial deep link',
        'Failed to listen for deep links',
        'Failed to listen for dropped files',
        'Failed to listen for global shortcuts',
        'Failed to minimize the window',
        'Failed to reset the window position',
        'Failed to resize the window for the settings panel',
        'Failed to set the global shortcuts',
      ]
    );
    await page.fill('#text-input', 'one two three');
    assert.equal(await page.textContent('#reading-time'), '~0:01');
    await page.click('#btn-play');
    await page.waitForSelector('#countdown-overlay:not(.hidden)');
  });
});
