// Playback: crossfades, the countdown ring, the per-frame scroll loop, progress, pause, wheel, stop and the voice hint.
// Playwright's clock fires animation frames on every 16 ms boundary, so `runFor(16)` is one displayed frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });
const withFreshLoad = (storage, body) => doc.withFreshLoad({ storage }, body);

const LONG_SCRIPT = Array.from({ length: 60 }, (_, i) => `Line ${i + 1} of a script long enough to scroll for a while.`).join('\n');
const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const PLAY_PATH = 'M7 4v16l13 -8l-13 -8';
const PAUSE_PATH = 'M6 6a1 1 0 0 1 1 -1h2';

const frames = (page, n = 1) => page.clock.runFor(16 * n);
const transform = (page) => page.$eval('#scroll-text', (el) => el.style.transform);
// The progress fill's share, from its horizontal scale.
const fillShare = (transform) => Number(/^scaleX\((.+)\)$/.exec(transform)[1]);
const classes = (page, id) => page.$eval(`#${id}`, (el) => [...el.classList].sort().join(' '));
const loopRunning = (page) => page.evaluate(() => animFrameId !== null);
const maxScroll = (page) =>
  page.evaluate(() => document.getElementById('scroll-text').scrollHeight - document.getElementById('scroll-container').clientHeight);

// Start, then let the 150 ms crossfade step run.
async function start(page) {
  await page.click('#btn-play');
  await page.clock.runFor(150);
}

test('Start crossfades to play mode in 150 ms and ignores a second click during the fade', async () => {
  await withFreshLoad({ ...SEEN, 'quorprompter-text': LONG_SCRIPT }, async (page) => {
    await page.click('#btn-play');
    assert.equal(await classes(page, 'edit-mode'), 'fade-out');
    await page.$eval('#btn-play', (b) => b.click()); // past the fade's pointer block, straight to the handler
    await page.clock.runFor(149);
    assert.equal(await classes(page, 'play-mode'), 'hidden');
    await page.clock.runFor(1);
    assert.equal(await classes(page, 'edit-mode'), 'hidden');
    assert.equal(await classes(page, 'play-mode'), '');
    assert.equal(await classes(page, 'countdown-overlay'), '');

    // A second countdown would outlive this Stop and start scrolling in edit mode.
    await page.clock.runFor(500);
    await page.evaluate(() => stopAndEdit());
    await page.clock.runFor(5000);
    assert.equal(await loopRunning(page), false);
    assert.equal(await transform(page), '');
    assert.equal(await classes(page, 'play-mode'), 'hidden');
    assert.equal(await classes(page, 'edit-mode'), '');
    assert.equal(await classes(page, 'countdown-overlay'), 'hidden');
  });
});

test('Stop during the Start fade takes the Start back: edit mode returns and nothing plays later', async () => {
  // Stop as the deep-link import calls it, at points inside the 150 ms fade.
  for (const at of [0, 75, 149]) {
    await withFreshLoad({ ...SEEN, 'quorprompter-text': LONG_SCRIPT, 'quorprompter-settings': { countdownSeconds: 0 } }, async (page) => {
      await page.click('#btn-play');
      await page.clock.runFor(at);
      await page.evaluate(() => stopAndEdit());
      assert.deepEqual([await classes(page, 'edit-mode'), await page.$eval('#edit-mode', (m) => m.inert)], ['', false], `at ${at} ms`);
      await page.clock.runFor(1000);
      assert.equal(await classes(page, 'play-mode'), 'hidden', `at ${at} ms`);
      assert.equal(await loopRunning(page), false, `at ${at} ms`);
      assert.equal(await transform(page), '', `at ${at} ms`);

      // A new script started afterwards is the one that plays, once.
      await page.fill('#text-input', 'A new script');
      await start(page);
      assert.equal(await page.$eval('#scroll-text', (t) => t.firstChild.textContent), 'A new script');
      await frames(page);
      assert.equal(await transform(page), 'translateY(-0.375px)');
    });
  }
});

test('Start with only white space does nothing', async () => {
  await withFreshLoad({ ...SEEN, 'quorprompter-text': ' \n\t\u3000 ' }, async (page) => {
    await page.click('#btn-play');
    await page.clock.runFor(1000);
    assert.equal(await classes(page, 'edit-mode'), '');
    assert.equal(await classes(page, 'play-mode'), 'hidden');
  });
});

test('the countdown ring empties frame by frame while the number shows 3, 2, 1 and never 0', async () => {
  await withFreshLoad({ ...SEEN, 'quorprompter-text': LONG_SCRIPT }, async (page) => {
    // The frames the document asks for after load (its frosted look comes with the second) pass before the log.
    await page.clock.runFor(48);
    await page.evaluate(() => {
      const raf = window.requestAnimationFrame;
      const ring = document.getElementById('countdown-ring-progress');
      const number = document.getElementById('countdown-number');
      const overlay = document.getElementById('countdown-overlay');
      window.countdownFrames = [];
      window.requestAnimationFrame = (callback) =>
        raf.call(window, (t) => {
          callback(t);
          if (!window.countdownDone) {
            countdownFrames.push({ t, offset: ring.getAttribute('stroke-dashoffset'), number: number.textContent, hidden: overlay.classList.contains('hidden') });
          }
          window.countdownDone = overlay.classList.contains('hidden');
        });
    });
    // Line the countdown's start up with a frame boundary, so frame k is k × 16 ms into it.
    const clickAt = await page.evaluate(() => performance.now());
    await page.clock.runFor((16 - ((clickAt + 150) % 16)) % 16);
    const startedAt = (await page.evaluate(() => performance.now())) + 150;
    await start(page);
    assert.equal(await page.textContent('#countdown-number'), '3');
    assert.equal(await page.getAttribute('#countdown-ring-progress', 'stroke-dashoffset'), '0');

    await page.clock.runFor(3008);
    const log = await page.evaluate(() => countdownFrames);
    const at = (k) => log.find((f) => f.t === startedAt + 16 * k);
    const table = [
      [1, '1.74', '3', false],
      [62, '108.04', '3', false],
      [63, '109.78', '2', false],
      [94, '163.80', '2', false],
      [125, '217.82', '1', false],
      [187, '325.86', '1', false],
      [188, '326.73', '1', true],
    ];
    for (const [k, offset, number, hidden] of table) {
      assert.deepEqual(at(k), { t: startedAt + 16 * k, offset, number, hidden }, `frame ${k}`);
    }
    assert.equal(log.length, 188);
    for (const frame of log) {
      const elapsed = frame.t - startedAt;
      assert.equal(frame.offset, (326.73 * Math.min(1, elapsed / 3000)).toFixed(2));
      assert.equal(frame.number, String(Math.max(1, 3 - Math.floor(elapsed / 1000))));
    }
    // The action ran at the end: the text is moving.
    await frames(page);
    assert.equal(await transform(page), 'translateY(-0.375px)');
  });
});

test('a click on the countdown starts playback at once; countdown 0 shows no overlay at all', async () => {
  await withFreshLoad({ ...SEEN, 'quorprompter-text': LONG_SCRIPT }, async (page) => {
    await start(page);
    await page.clock.runFor(1200);
    assert.equal(await transform(page), '');
    await page.click('#countdown-overlay');
    assert.equal(await classes(page, 'countdown-overlay'), 'hidden');
    await frames(page, 2);
    assert.equal(await transform(page), 'translateY(-0.75px)');
    // The skipped countdown doesn't come back later to start a loop after Stop.
    await page.evaluate(() => stopAndEdit());
    await page.clock.runFor(3000);
    assert.equal(await loopRunning(page), false);
  });
  await withFreshLoad({ ...SEEN, 'quorprompter-text': LONG_SCRIPT, 'quorprompter-settings': { countdownSeconds: 0 } }, async (page) => {
    await page.evaluate(() => {
      window.overlayShown = false;
      new MutationObserver(() => {
        if (!document.getElementById('countdown-overlay').classList.contains('hidden')) window.overlayShown = true;
      }).observe(document.getElementById('countdown-overlay'), { attributes: true });
    });
    await start(page);
    await frames(page);
    assert.equal(await transform(page), 'translateY(-0.375px)');
    assert.equal(await page.evaluate(() => window.overlayShown), false);
  });
});

test('the text moves speed × 0.125 px per displayed frame, whatever the time between frames', async () => {
  const cases = [
    [1, ['translateY(-0.125px)', 'translateY(-0.25px)', 'translateY(-0.375px)']],
    [10, ['translateY(-1.25px)', 'translateY(-2.5px)', 'translateY(-3.75px)']],
  ];
  for (const [speed, expected] of cases) {
    await withFreshLoad({ ...SEEN, 'quorprompter-text': LONG_SCRIPT, 'quorprompter-settings': { speed, countdownSeconds: 0 } }, async (page) => {
      await start(page);
      const seen = [];
      for (let i = 0; i < 3; i++) {
        await page.evaluate(() => startScrolling()); // a running loop is never doubled
        await frames(page);
        seen.push(await transform(page));
      }
      assert.deepEqual(seen, expected, `speed ${speed}`);
      await frames(page, 8);
      assert.equal(await transform(page), `translateY(-${speed * 0.125 * 11}px)`);
    });
  }
});

test('progress fills to complete at the end, stays there, and the text runs on past the end marker', async () => {
  await withFreshLoad({ ...SEEN, 'quorprompter-text': LONG_SCRIPT, 'quorprompter-settings': { speed: 10, countdownSeconds: 0 } }, async (page) => {
    const fill = () => page.$eval('#scroll-progress-fill', (f) => [f.style.transform, f.classList.contains('complete')]);
    await start(page);
    await frames(page, 8);
    const [early, earlyComplete] = await fill();
    assert.ok(Math.abs(fillShare(early) - 10 / (await maxScroll(page))) < 1e-6, early);
    assert.equal(earlyComplete, false);

    // Wheel most of the way, then let the loop cover the rest.
    const max = await maxScroll(page);
    const wheeled = Math.floor(max) - 5;
    const box = await page.locator('#scroll-container').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 40);
    await page.mouse.wheel(0, wheeled - 10);
    const needed = Math.ceil((max - wheeled) / 1.25);
    await frames(page, needed - 1);
    const [width, complete] = await fill();
    assert.equal(complete, false);
    assert.ok(fillShare(width) > 0.99 && fillShare(width) < 1, width);
    await frames(page);
    assert.deepEqual(await fill(), ['scaleX(1)', true]);
    await frames(page, 100);
    assert.deepEqual(await fill(), ['scaleX(1)', true]);
    assert.equal(await transform(page), `translateY(-${wheeled + (needed + 100) * 1.25}px)`);
  });
});

test('a short script in a tall window moves, but its progress stays at 0 %', async () => {
  await doc.app.page.setViewportSize({ width: 425, height: 900 });
  try {
    await withFreshLoad({ ...SEEN, 'quorprompter-text': 'Just a few words.', 'quorprompter-settings': { countdownSeconds: 0 } }, async (page) => {
      await start(page);
      await frames(page, 100);
      assert.equal(await transform(page), 'translateY(-37.5px)');
      assert.deepEqual(await page.$eval('#scroll-progress-fill', (f) => [f.style.transform, f.className]), ['scaleX(0)', '']);
    });
  } finally {
    await doc.app.page.setViewportSize({ width: 425, height: 270 });
  }
});

test('pause, resume, stop and start again: glyphs, tooltips and the loop follow', async () => {
  await withFreshLoad({ ...SEEN, 'quorprompter-text': LONG_SCRIPT, 'quorprompter-settings': { countdownSeconds: 0 } }, async (page) => {
    const pauseButton = () => page.$eval('#btn-pause', (b) => ({ title: b.title, html: b.innerHTML }));
    await start(page);
    await frames(page, 2);
    await page.click('#btn-pause');
    let button = await pauseButton();
    assert.equal(button.title, 'Resume');
    assert.ok(button.html.includes(PLAY_PATH));
    assert.equal(await loopRunning(page), false);
    await frames(page, 10);
    assert.equal(await transform(page), 'translateY(-0.75px)');

    await page.click('#btn-pause');
    button = await pauseButton();
    assert.equal(button.title, 'Pause');
    assert.ok(button.html.includes(PAUSE_PATH));
    await frames(page);
    assert.equal(await transform(page), 'translateY(-1.125px)');

    // Stop while paused: back to edit mode with everything reset but the pause button's look.
    await page.click('#btn-pause');
    await page.click('#btn-stop');
    assert.equal(await classes(page, 'play-mode'), 'fade-out');
    await page.clock.runFor(150);
    assert.equal(await classes(page, 'play-mode'), 'hidden');
    assert.equal(await classes(page, 'edit-mode'), '');
    assert.equal(await transform(page), '');
    assert.deepEqual(await page.$eval('#scroll-progress-fill', (f) => [f.style.transform, f.className]), ['scaleX(0)', '']);
    assert.equal((await pauseButton()).title, 'Resume');
    assert.equal(await page.inputValue('#text-input'), LONG_SCRIPT);

    await start(page);
    button = await pauseButton();
    assert.equal(button.title, 'Pause');
    assert.ok(button.html.includes(PAUSE_PATH));
    await frames(page);
    assert.equal(await transform(page), 'translateY(-0.375px)');
  });
});

test('the wheel moves the text at once, never above its start, paused or not, and not during the countdown', async () => {
  await withFreshLoad({ ...SEEN, 'quorprompter-text': LONG_SCRIPT }, async (page) => {
    await page.evaluate(() => window.addEventListener('wheel', (e) => (window.wheelPrevented = e.defaultPrevented)));
    await start(page);
    const box = await page.locator('#scroll-container').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 40);
    await page.mouse.wheel(0, 200); // lands on the countdown overlay
    assert.equal(await transform(page), '');
    await page.click('#countdown-overlay');

    await page.mouse.wheel(0, -120);
    assert.equal(await transform(page), 'translateY(0px)');
    assert.equal(await page.evaluate(() => window.wheelPrevented), true);
    await page.mouse.wheel(0, 5000);
    assert.equal(await transform(page), 'translateY(-5000px)');

    await page.click('#btn-pause');
    const fillBefore = await page.$eval('#scroll-progress-fill', (f) => f.style.transform);
    await page.mouse.move(box.x + box.width / 2, box.y + 40);
    await page.mouse.wheel(0, -4900);
    assert.equal(await transform(page), 'translateY(-100px)');
    await frames(page, 5);
    assert.equal(await page.$eval('#scroll-progress-fill', (f) => f.style.transform), fillBefore);
  });
});

test('the voice hint shows when playback begins, leaves after 6 s for good, and comes back after an early Stop', async () => {
  const script = { 'quorprompter-onboarding-seen': '1', 'quorprompter-text': LONG_SCRIPT, 'quorprompter-settings': { countdownSeconds: 0 } };
  const seen = (page) => page.evaluate(() => localStorage.getItem('quorprompter-voice-hint-seen'));
  await withFreshLoad(script, async (page) => {
    await start(page);
    assert.equal(await classes(page, 'voice-hint'), '');
    assert.equal(await page.textContent('#voice-hint span'), 'Tip: Scroll only when you speak');
    await page.click('#btn-pause'); // the hint keeps its own time; no need to render frames meanwhile
    await page.clock.runFor(5999);
    assert.equal(await classes(page, 'voice-hint'), '');
    await page.clock.runFor(1);
    assert.equal(await classes(page, 'voice-hint'), 'fade-out');
    assert.equal(await seen(page), '1');
    await page.clock.runFor(200);
    assert.equal(await classes(page, 'voice-hint'), 'fade-out hidden');
  });
  await withFreshLoad(script, async (page) => {
    await start(page);
    await page.click('#btn-pause');
    await page.clock.runFor(3000);
    await page.click('#btn-stop');
    assert.equal(await classes(page, 'voice-hint'), 'hidden');
    await page.clock.runFor(10000);
    assert.equal(await seen(page), null);

    await start(page);
    assert.equal(await classes(page, 'voice-hint'), '');
    await page.click('#voice-hint-dismiss');
    assert.equal(await seen(page), '1');
    assert.equal(await classes(page, 'voice-hint'), 'fade-out');
    await page.clock.runFor(200);
    assert.equal(await classes(page, 'voice-hint'), 'fade-out hidden');

    await page.click('#btn-stop');
    await page.clock.runFor(150);
    await start(page);
    assert.ok((await classes(page, 'voice-hint')).includes('hidden'));
  });
});

test('without a microphone, voice mode falls back to constant speed and keeps the pause button working', async () => {
  const settings = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quorprompter-settings')));
  // A machine with no input device; every voice start is kept, so the test can wait for it to give up.
  const noMicrophone = (page) =>
    page.evaluate(() => {
      navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Requested device not found', 'NotFoundError'));
      const start = startVAD;
      window.startVAD = (generation) => (window.voiceStart = start(generation));
    });
  const voiceStartSettled = (page) => page.evaluate(() => window.voiceStart);
  await withFreshLoad({ ...SEEN, 'quorprompter-text': LONG_SCRIPT, 'quorprompter-settings': { countdownSeconds: 0, preferVoiceMode: true } }, async (page) => {
    await noMicrophone(page);
    assert.equal(await classes(page, 'btn-voice-edit'), 'active');
    await start(page);
    await voiceStartSettled(page);
    await frames(page);
    assert.equal(await transform(page), 'translateY(-0.375px)');
    assert.deepEqual(await page.$eval('#btn-pause', (b) => [b.disabled, b.className]), [false, 'btn-transport']);
    assert.equal(await classes(page, 'btn-voice'), '');
    await page.click('#btn-stop');
    await page.clock.runFor(150);
    assert.equal(await classes(page, 'btn-voice-edit'), 'active');

    // Switching voice on in play mode fails the same way: the preference is cleared and saved.
    await start(page);
    await voiceStartSettled(page);
    await page.click('#btn-pause');
    await page.click('#btn-voice');
    await voiceStartSettled(page);
    assert.equal(await classes(page, 'btn-voice'), '');
    assert.deepEqual(await page.$eval('#btn-pause', (b) => [b.disabled, b.className, b.title]), [false, 'btn-transport', 'Pause']);
    assert.equal((await settings(page)).preferVoiceMode, false);
    await frames(page);
    assert.equal(await transform(page), 'translateY(-0.375px)');
    await page.click('#btn-stop');
    await page.clock.runFor(150);
    assert.equal(await classes(page, 'btn-voice-edit'), '');
    // The cause is in the console, and only there.
    const failure = 'Mic access failed: NotFoundError Requested device not found';
    assert.deepEqual(doc.app.errors.splice(0), [failure, failure, failure]);
  });
});
