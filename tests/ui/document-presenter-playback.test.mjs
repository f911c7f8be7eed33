// What a presenter needs around playback: Stop takes back a Start that is still counting down, the blank-screen
// key pauses and resumes, the global pause shortcut starts from edit mode, and "… left" holds steady however
// unevenly the frames come.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });

const script = (lines) => Array.from({ length: lines }, (_, i) => `Line ${i + 1} of a script long enough to scroll.`).join('\n');
const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const storage = (settings, text = script(40)) => ({ ...SEEN, 'quorprompter-text': text, 'quorprompter-settings': settings });

const state = (page) =>
  page.evaluate(() => ({
    mode: ['edit-mode', 'play-mode'].filter((id) => !document.getElementById(id).classList.contains('hidden')).join(),
    overlay: !countdownOverlay.classList.contains('hidden'),
    paused: isPaused,
    loop: animFrameId !== null,
    scrollY,
    speed,
  }));

test('Escape and the stop shortcut take back a Start during its fade and countdown; nothing plays later', async () => {
  const ways = {
    Escape: (page) => page.keyboard.press('Escape'),
    'stop shortcut': (page, host) => host.emit('shortcuts://pressed', { action: 'stop' }),
  };
  // Milliseconds after the click on Start: in the fade, as the countdown begins, halfway, at its last frames; halfway
  // also with the voice preference, whose microphone must not open later either.
  const moments = [[50], [160], [1650], [1650, true], [3130]];
  for (const [way, stop] of Object.entries(ways)) {
    for (const [at, voice = false] of moments) {
      const name = `${way} at ${at} ms${voice ? ' with the voice preference' : ''}`;
      await doc.withFreshLoad({ storage: storage({ countdownSeconds: 3, preferVoiceMode: voice }) }, async (page, host) => {
        await page.evaluate(() => {
          window.voiceStarts = 0;
          window.startVAD = async () => void (voiceStarts += 1);
        });
        await page.click('#btn-play');
        await page.clock.runFor(at);
        assert.equal((await state(page)).loop, false, name);
        await stop(page, host);
        await page.clock.runFor(200);
        const stopped = await state(page);
        assert.deepEqual(stopped, { mode: 'edit-mode', overlay: false, paused: false, loop: false, scrollY: 0, speed: 3 }, name);
        // Long past the countdown's end: the dropped begin never runs.
        await page.clock.runFor(5000);
        assert.deepEqual(await state(page), stopped, name);
        assert.equal(await page.evaluate(() => voiceStarts), 0, name);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-play', name);
        assert.equal(await page.textContent('#time-left'), '', name);

        // The next Start counts down from the top again and then plays.
        await page.click('#btn-play');
        await page.clock.runFor(150 + 100);
        assert.equal(await page.textContent('#countdown-number'), '3', name);
        await page.clock.runFor(3000);
        assert.equal((await state(page)).mode, 'play-mode', name);
        assert.equal(await page.evaluate(() => voiceStarts), voice ? 1 : 0, name);
        if (!voice) assert.equal((await state(page)).loop, true, name);
      });
    }
  }

  // The click on the overlay still skips into scrolling.
  await doc.withFreshLoad({ storage: storage({ countdownSeconds: 3 }) }, async (page) => {
    await page.click('#btn-play');
    await page.clock.runFor(150 + 500);
    await page.click('#countdown-overlay');
    await page.clock.runFor(64);
    const s = await state(page);
    assert.deepEqual([s.mode, s.overlay, s.loop], ['play-mode', false, true]);
    assert.ok(s.scrollY > 0);
  });
});

test('the blank-screen key pauses and resumes, in turn with Space and the Pause button', async () => {
  const sequences = [
    ['b', 'b', 'b', 'b'],
    ['.', '.'],
    ['Shift+B', 'Shift+B'],
    ['b', 'Space', '.', 'Space'],
    ['Space', 'b', 'Pause button', '.'],
  ];
  for (const keys of sequences) {
    await doc.withFreshLoad({ storage: storage({ countdownSeconds: 0 }) }, async (page) => {
      await page.click('#btn-play');
      await page.clock.runFor(150 + 64);
      let paused = false;
      for (const [i, key] of keys.entries()) {
        const name = `${keys.join(', ')}: press ${i + 1}`;
        if (key === 'Pause button') await page.click('#btn-pause');
        else await page.keyboard.press(key);
        paused = !paused;
        const before = await state(page);
        await page.clock.runFor(100);
        const after = await state(page);
        assert.deepEqual([after.paused, after.loop], [paused, !paused], name);
        assert.equal(await page.getAttribute('#btn-pause', 'title'), paused ? 'Resume' : 'Pause', name);
        // Held still while blank, moving again once back.
        assert.equal(after.scrollY > before.scrollY, !paused, name);
        assert.equal(after.mode, 'play-mode', name);
      }
    });
  }
});

test('the global pause shortcut starts from edit mode, and only there and in live playback', async () => {
  const press = (host, action) => host.emit('shortcuts://pressed', { action });
  // Where the presenter is when pause is pressed, and what follows.
  const cases = [
    { name: 'edit mode, focus in the script', text: script(80), focus: '#text-input', countdown: 2, starts: true },
    { name: 'edit mode, settings open', text: script(80), settings: true, countdown: 0, starts: true },
    { name: 'edit mode, empty script', text: ' \n ', countdown: 0, starts: false },
  ];
  for (const c of cases) {
    await doc.withFreshLoad({ storage: storage({ countdownSeconds: c.countdown }, c.text) }, async (page, host) => {
      if (c.focus) await page.focus(c.focus);
      if (c.settings) {
        await page.click('#edit-mode .btn-settings');
        await page.evaluate(() => windowTasks);
      }
      await press(host, 'pause');
      await page.clock.runFor(150 + c.countdown * 1000 + 64);
      const s = await state(page);
      assert.deepEqual([s.mode, s.loop, s.paused], c.starts ? ['play-mode', true, false] : ['edit-mode', false, false], c.name);
      assert.equal(await page.inputValue('#text-input'), c.text, c.name);
    });
  }

  await doc.withFreshLoad({ storage: storage({ countdownSeconds: 2 }) }, async (page, host) => {
    await press(host, 'pause');
    // A second press during the fade or the countdown neither starts twice nor stops nor pauses what is to come.
    await page.clock.runFor(50);
    await press(host, 'pause');
    await page.clock.runFor(600);
    await press(host, 'pause');
    await page.clock.runFor(1600);
    let s = await state(page);
    assert.deepEqual([s.mode, s.loop, s.paused], ['play-mode', true, false]);
    // Live, it pauses; after a stop, while edit mode fades back in, it does nothing; then it starts again.
    await press(host, 'pause');
    assert.equal((await state(page)).paused, true);
    await press(host, 'stop');
    await page.clock.runFor(50);
    await press(host, 'pause');
    await page.clock.runFor(3000);
    s = await state(page);
    assert.deepEqual([s.mode, s.loop, s.overlay], ['edit-mode', false, false]);
    await press(host, 'pause');
    await page.clock.runFor(150 + 2064);
    assert.equal((await state(page)).loop, true);
  });
});

// Frames as a display without a GPU delivers them: `gap(i)` is the time before frame i, in ms.
function lcg(seed) {
  let x = seed;
  return () => ((x = (x * 1103515245 + 12345) % 2147483648) / 2147483648);
}
const FRAME_PATTERNS = {
  'steady 60 Hz': () => () => 1000 / 60,
  '60 Hz, each frame up to 12 ms late': () => {
    const r = lcg(3);
    let last = 0;
    return (i) => {
      const at = ((i + 1) * 1000) / 60 + 12 * r();
      const gap = at - last;
      last = at;
      return gap;
    };
  },
  'uneven, 12 to 60 ms': () => {
    const r = lcg(7);
    return () => 12 + 48 * r();
  },
  'bursts of quick and slow frames': () => (i) => (Math.floor(i / 12) % 2 ? 45 : 16),
  // The window moved to a display of half the rate, or the call app took the CPU.
  '60 Hz, then 30 Hz from 15 s on': () => {
    let at = 0;
    return () => {
      const gap = at < 15000 ? 1000 / 60 : 1000 / 30;
      at += gap;
      return gap;
    };
  },
  'slow painting with stalls': () => {
    const r = lcg(11);
    return () => (r() < 0.03 ? 200 : 20 + 70 * r());
  },
};

// Plays with frames from `pattern`, pressing the keys `changes` gives ({ at: ms after Start, key }), until the text
// has reached its end. The real scroll loop runs, only its frames come on the pattern's clock, and in one go.
// Returns every label written with its time and the reading time still to come then, the times the keys were
// pressed and the time the end was reached.
async function playTimed(page, pattern, changes) {
  await page.evaluate(() => {
    window.frameCallbacks = new Map();
    let nextId = 1;
    window.requestAnimationFrame = (callback) => (frameCallbacks.set(nextId, callback), nextId++);
    window.cancelAnimationFrame = (id) => frameCallbacks.delete(id);
  });
  await page.click('#btn-play');
  await page.clock.runFor(150);
  return page.evaluate(
    ([random, source, keys]) => {
      const lcg = eval(`(${random})`);
      const gap = eval(`(${source})`)();
      const startedAt = performance.now();
      let now = startedAt;
      performance.now = () => now;
      const labels = [];
      const writes = new MutationObserver(() => {});
      writes.observe(timeLeftLabel, { childList: true, characterData: true, subtree: true });
      const noteLabel = () => writes.takeRecords().length > 0 && labels.push([now, timeLeftLabel.textContent]);
      let endAt = null;
      const pressedAt = [];
      // Titles with their margins and lines holding only a cue: text with nothing to read. Each frame notes whether
      // the reading line is on one.
      const box = scrollText.getBoundingClientRect();
      const lineHeight = parseFloat(getComputedStyle(scrollText).lineHeight);
      const unread = [...scrollText.querySelectorAll('.section-title, .cue')].map((element) => {
        const rect = element.getBoundingClientRect();
        const style = getComputedStyle(element);
        const middle = (rect.top + rect.bottom) / 2 - box.top;
        return element.classList.contains('cue')
          ? [middle - lineHeight / 2, middle + lineHeight / 2]
          : [rect.top - box.top - parseFloat(style.marginTop), rect.bottom - box.top + parseFloat(style.marginBottom)];
      });
      const frames = [];
      for (let frame = 0; endAt === null; frame++) {
        const step = gap(frame);
        now += step;
        const at = readingPosition();
        frames.push([now, step, unread.some(([top, bottom]) => at >= top && at < bottom)]);
        while (keys.length && now - startedAt >= keys[0].at) {
          document.dispatchEvent(new KeyboardEvent('keydown', { key: keys.shift().key, bubbles: true }));
          pressedAt.push(now);
          noteLabel();
        }
        const callbacks = [...frameCallbacks.values()];
        frameCallbacks.clear();
        for (const callback of callbacks) callback(now);
        noteLabel();
        if (scrollY >= maxScroll()) endAt = now;
      }
      // Past the end the label shows 0:00, which is no estimate.
      // Per frame, the reading time still to come: the time to the end without the frames on titles and cues.
      const readingLeft = new Map();
      let left = 0;
      for (const [at, step, skip] of frames.reverse()) {
        readingLeft.set(at, left);
        if (!skip) left += step;
      }
      const shown = labels.filter(([at]) => at < endAt).map(([at, text]) => [at, text, readingLeft.get(at) ?? endAt - at]);
      return { startedAt, endAt, pressedAt, labels: shown };
    },
    [lcg.toString(), pattern.toString(), changes],
  );
}

// Within `share` of the time still to play (at least half a second), plus the label's own step of a whole second.
const near = (shown, truth, share = 0.05) => Math.abs(shown - truth) <= Math.max(share * truth, 0.5) + 1;

const seconds = (text) => {
  const match = /^(\d+):(\d\d) left$/.exec(text);
  assert.ok(match, text);
  return Number(match[1]) * 60 + Number(match[2]);
};

// Titles and cues in its first half, shown as such: the time left leaves out the time they take to pass.
const SECTIONED = Array.from({ length: 40 }, (_, i) => [
  ...(i % 4 === 0 && i < 20 ? [`# Part ${i / 4 + 1}`, '[next slide]'] : []),
  `Line ${i + 1} of a script long enough to scroll.`,
]).flat().join('\n');

test('time left, sampled each second at a steady speed, never rises and stays within 5 % of the reading time still to come', async () => {
  const runs = [
    { pattern: 'steady 60 Hz', speed: 3 },
    { pattern: '60 Hz, each frame up to 12 ms late', speed: 3 },
    { pattern: 'uneven, 12 to 60 ms', speed: 3 },
    { pattern: 'bursts of quick and slow frames', speed: 4 },
    { pattern: 'slow painting with stalls', speed: 6 },
    { pattern: '60 Hz, each frame up to 12 ms late', speed: 3, text: SECTIONED },
  ];
  for (const run of runs) {
    const subject = `${run.pattern}${run.text ? ', titles and cues' : ''}`;
    const reading = run.text ? { 'quorprompter-reading': { sections: true } } : {};
    await doc.withFreshLoad({ storage: { ...storage({ countdownSeconds: 0, speed: run.speed }, run.text), ...reading } }, async (page) => {
      const { startedAt, labels } = await playTimed(page, FRAME_PATTERNS[run.pattern], []);
      const shown = labels.filter(([, text]) => text !== '').map(([at, text, readingMs]) => [at, seconds(text), readingMs / 1000]);
      assert.ok(shown.length >= 30, `${subject}: ${shown.length} labels`);
      // The first one comes once a second and a half of frames is measured, then one a second.
      assert.ok(shown[0][0] - startedAt <= 1800, `${subject}: first after ${shown[0][0] - startedAt} ms`);
      for (const [i, [at, value, truth]] of shown.entries()) {
        const name = `${subject}, ${(at / 1000).toFixed(1)} s: ${value} s shown, ${truth.toFixed(1)} s left`;
        assert.ok(near(value, truth), name);
        if (i > 0) {
          assert.ok(value <= shown[i - 1][1], `${name}, after ${shown[i - 1][1]} s`);
          assert.ok(at - shown[i - 1][0] < 1300, name);
        }
      }
    });
  }
});

// Slower to follow than a speed change, which needs no new measurement, but it must not stay behind.
test('time left follows a lasting change of the frame rate within half a minute', async () => {
  await doc.withFreshLoad({ storage: storage({ countdownSeconds: 0, speed: 2 }) }, async (page) => {
    const { startedAt, labels, endAt } = await playTimed(page, FRAME_PATTERNS['60 Hz, then 30 Hz from 15 s on'], []);
    const late = labels.filter(([at]) => at - startedAt >= 15000 + 30000);
    assert.ok(late.length > 10, `${late.length} labels`);
    for (const [at, text] of late) {
      const truth = (endAt - at) / 1000;
      assert.ok(near(seconds(text), truth, 0.1), `${((at - startedAt) / 1000).toFixed(1)} s: ${text}, ${truth.toFixed(1)} s left`);
    }
  });
});

test('a speed change shows in the time left at once, also while paused', async () => {
  const runs = [
    { pattern: 'uneven, 12 to 60 ms', speed: 3, change: { at: 20000, key: 'ArrowUp' } },
    { pattern: 'slow painting with stalls', speed: 8, change: { at: 15000, key: 'ArrowDown' } },
  ];
  for (const run of runs) {
    await doc.withFreshLoad({ storage: storage({ countdownSeconds: 0, speed: run.speed }) }, async (page) => {
      const { change } = run;
      const { labels, endAt, pressedAt } = await playTimed(page, FRAME_PATTERNS[run.pattern], [change]);
      const [at] = pressedAt;
      const [before, next] = [labels.findLast(([t]) => t < at), labels.find(([t]) => t >= at)];
      const name = `${run.pattern}: ${change.key} at ${change.at} ms`;
      // Written as the key is pressed, not at the next second's label.
      assert.equal(next[0], at, `${name}: written ${next[0] - at} ms later`);
      const truth = (endAt - next[0]) / 1000;
      assert.ok(near(seconds(next[1]), truth), `${name}: ${next[1]}, ${truth.toFixed(1)} s left`);
      const ratio = seconds(next[1]) / seconds(before[1]);
      assert.ok(change.key === 'ArrowUp' ? ratio < 0.8 : ratio > 1.1, `${name}: ${before[1]} → ${next[1]}`);
    });
  }

  // Paused, nothing moves and no frame comes, yet the label follows the speed buttons.
  await doc.withFreshLoad({ storage: storage({ countdownSeconds: 0 }) }, async (page) => {
    await page.click('#btn-play');
    await page.clock.runFor(150 + 3000);
    await page.keyboard.press('Space');
    const before = seconds(await page.textContent('#time-left'));
    await page.click('#btn-faster');
    const after = seconds(await page.textContent('#time-left'));
    assert.ok(Math.abs(after - (before * 3) / 4) <= 1, `${before} → ${after}`);
    assert.equal((await state(page)).paused, true);
  });
});
