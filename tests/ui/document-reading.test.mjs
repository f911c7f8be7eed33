// How a script is read: sections and cues with their jumps, the reading line, the pace in words per minute, and
// resuming after Stop. Every option is off at first, and the settings record never changes for them.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });
const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const NO_COUNTDOWN = { countdownSeconds: 0 };
const load = (text, reading, settings = NO_COUNTDOWN) => ({
  storage: { ...SEEN, 'quorprompter-text': text, 'quorprompter-settings': settings, ...(reading ? { 'quorprompter-reading': reading } : {}) },
});

async function start(page) {
  await page.click('#btn-play');
  await page.clock.runFor(150);
}

// Where a piece of the text is on the screen, from the top of the scrolling area.
const topOnScreen = (page, selector, index = 0) =>
  page.evaluate(
    ([sel, i]) => document.querySelectorAll(sel)[i].getBoundingClientRect().top - scrollContainer.getBoundingClientRect().top,
    [selector, index],
  );

const SECTIONED = [
  '# Welcome',
  'Hello **everyone**, [smile] and thanks for [having](https://example.org/me) me.',
  ...Array.from({ length: 30 }, (_, i) => `Opening line ${i + 1} with __five__ words.`),
  '## The plan',
  '[show slide 4] Three `things` today.',
  ...Array.from({ length: 30 }, (_, i) => `Plan line ${i + 1} with five words.`),
  '# Close',
  'Thank you. [pause]',
  ...Array.from({ length: 30 }, (_, i) => `Closing line ${i + 1} with five words.`),
].join('\n');
// Spoken: 7 + 30×6 + 3 + 30×6 + 2 + 30×6 = 552 words; titles and cues are 12 more.
const SPOKEN_WORDS = 552;
const ALL_WORDS = SECTIONED.split(/\s+/).length;
const readingTime = (words) => {
  const seconds = Math.round((words * 60) / 140);
  return `~${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
};

test('sections and cues: titles and cues styled, markup stripped, reading time of the spoken words only', async () => {
  const view = (page) =>
    page.evaluate(() => ({
      titles: [...scrollText.querySelectorAll('.section-title')].map((t) => t.textContent),
      cues: [...scrollText.querySelectorAll('.cue')].map((c) => c.textContent),
      text: scrollText.textContent,
      marks: [...document.querySelectorAll('#scroll-progress .section-mark')].map((m) => parseFloat(m.style.left)),
      titleLook: (() => {
        const title = getComputedStyle(scrollText.querySelector('.section-title'));
        const text = getComputedStyle(scrollText);
        return parseFloat(title.fontSize) < parseFloat(text.fontSize) && title.color !== text.color;
      })(),
    }));
  // Off: today's literal view and count.
  await doc.withFreshLoad(load(SECTIONED), async (page) => {
    assert.equal(await page.textContent('#reading-time'), readingTime(ALL_WORDS));
    await start(page);
    assert.equal(await page.$eval('#scroll-text', (t) => t.firstChild.nodeValue), SECTIONED);
    assert.equal(await page.$$eval('#scroll-progress .section-mark', (m) => m.length), 0);
  });
  await doc.withFreshLoad(load(SECTIONED, { sections: true }), async (page) => {
    assert.equal(await page.textContent('#reading-time'), readingTime(SPOKEN_WORDS));
    assert.equal(await page.evaluate(() => countWordsToRead(textInput.value)), SPOKEN_WORDS);
    await start(page);
    const shown = await view(page);
    assert.deepEqual(shown.titles, ['Welcome', 'The plan', 'Close']);
    assert.deepEqual(shown.cues, ['[smile]', '[show slide 4]', '[pause]']);
    assert.ok(shown.text.startsWith('WelcomeHello everyone, [smile] and thanks for having me.\nOpening line 1 with five words.'));
    assert.ok(!/[*_`]|https/.test(shown.text));
    assert.equal(shown.titleLook, true);
    assert.equal(shown.marks.length, 3);
    assert.ok(shown.marks[0] === 0 && shown.marks[1] > 30 && shown.marks[1] < 50 && shown.marks[2] > 60 && shown.marks[2] < 100, String(shown.marks));
    // Switched on in the panel: the estimate follows at once, and the option is stored under its own key.
    await page.keyboard.press('Escape');
    await page.clock.runFor(200);
    await page.evaluate(() => toggleReadingOption('sections'));
    assert.equal(await page.textContent('#reading-time'), readingTime(ALL_WORDS));
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('quorprompter-reading'))).sections, false);
    assert.equal(await page.evaluate(() => localStorage.getItem('quorprompter-settings')), JSON.stringify(NO_COUNTDOWN));
  });
});

test('jumps: keys 1–9 to a section, Shift+PageDown/PageUp (a clicker with Shift) to the next and previous, Home and End', async () => {
  await doc.withFreshLoad(load(SECTIONED, { sections: true }), async (page) => {
    await start(page);
    await page.keyboard.press('Space'); // paused, so only the jumps move the text
    const lineY = await page.evaluate(() => readingLineY());
    // The first title lies above the reading line at the start, where the text can't go further down.
    const at = async (index) =>
      Math.abs((await topOnScreen(page, '.section-title', index)) - lineY) < 2 || (index === 0 && (await page.evaluate(() => scrollY)) === 0);
    const presses = [
      ['2', 1],
      ['3', 2],
      ['1', 0],
      ['Shift+PageDown', 1],
      ['Shift+PageDown', 2],
      ['Shift+PageDown', 2], // no section after the last
      ['Shift+PageUp', 1],
      ['Shift+PageUp', 0],
      ['9', 0], // no ninth section
    ];
    for (const [key, section] of presses) {
      await page.keyboard.press(key);
      assert.ok(await at(section), `${key} → section ${section + 1}`);
    }
    // From the middle of a section, PageUp goes back to its start first.
    await page.keyboard.press('2');
    await page.keyboard.press('PageDown');
    await page.keyboard.press('Shift+PageUp');
    assert.ok(await at(1), 'back to the start of the section');
    await page.keyboard.press('End');
    assert.equal(await page.evaluate(() => scrollY === maxScroll()), true);
    assert.equal(await page.$eval('#scroll-progress-fill', (f) => f.classList.contains('complete')), true);
    await page.keyboard.press('Home');
    assert.equal(await page.evaluate(() => scrollY), 0);
  });
  // Without the option the digits do nothing and Shift+PageDown stays a line step.
  await doc.withFreshLoad(load(SECTIONED), async (page) => {
    await start(page);
    await page.keyboard.press('Space');
    await page.keyboard.press('3');
    assert.equal(await page.evaluate(() => scrollY), 0);
    await page.keyboard.press('Shift+PageDown');
    assert.equal(await page.evaluate(() => scrollY), await page.evaluate(() => parseFloat(getComputedStyle(scrollText).lineHeight)));
  });
});

test('the reading line: hidden by default, a third down when first shown, dragged in play mode, stored and applied', async () => {
  await doc.withFreshLoad(load(SECTIONED), async (page) => {
    await start(page);
    assert.equal(await page.$eval('#reading-line', (l) => l.classList.contains('hidden')), true);
    await page.evaluate(() => toggleReadingOption('readingLine'));
    const box = await page.$eval('#scroll-container', (c) => c.getBoundingClientRect().toJSON());
    const line = await page.$eval('#reading-line', (l) => l.getBoundingClientRect().toJSON());
    assert.ok(Math.abs(line.top + line.height / 2 - (box.top + box.height / 3)) < 1.5, JSON.stringify({ box, line }));
    await page.mouse.move(box.x + box.width / 2, line.top + line.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.top + box.height * 0.6, { steps: 4 });
    await page.mouse.up();
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('quorprompter-reading')));
    assert.ok(Math.abs(stored.readingLineAt - 0.6) < 0.01, String(stored.readingLineAt));
    assert.equal(stored.readingLine, true);
  });
  // Applied at the next start, also mirrored top to bottom, where the line stays with the text it marks.
  await doc.withFreshLoad(
    { storage: { ...load(SECTIONED, { readingLine: true, readingLineAt: 0.25, sections: true }).storage, 'quorprompter-presenter': { mirrorY: true } } },
    async (page) => {
      await start(page);
      const box = await page.$eval('#scroll-container', (c) => c.getBoundingClientRect().toJSON());
      const line = await page.$eval('#reading-line', (l) => l.getBoundingClientRect().toJSON());
      assert.ok(Math.abs(line.top + line.height / 2 - (box.bottom - box.height * 0.25)) < 1.5, JSON.stringify({ box, line }));
      await page.keyboard.press('Space');
      await page.keyboard.press('2');
      const title = await page.$eval('.section-title:nth-of-type(2)', (t) => t.getBoundingClientRect().toJSON());
      assert.ok(title.bottom <= line.top + line.height / 2 + 2 && title.bottom > line.top - 30, JSON.stringify({ title, line }));
    },
  );
});

// How many words of the script lie above the reading line: the words before its visual line, and the part of that
// line's words the reading line has passed.
const wordsAboveLine = (page) =>
  page.evaluate(() => {
    const y = scrollContainer.getBoundingClientRect().top + readingLineY();
    const node = scrollText.firstChild;
    const starts = [...node.nodeValue.matchAll(/\S+/g)].map((m) => m.index);
    const glyph = document.createRange();
    const topOf = (i) => {
      glyph.setStart(node, starts[i]);
      glyph.setEnd(node, starts[i] + 1);
      return glyph.getBoundingClientRect().top;
    };
    // The first word whose top lies below `limit`.
    const firstBelow = (limit) => {
      let low = 0;
      let high = starts.length;
      while (low < high) {
        const mid = (low + high) >> 1;
        if (topOf(mid) > limit) high = mid;
        else low = mid + 1;
      }
      return low;
    };
    const next = firstBelow(y);
    const lineTop = topOf(next - 1);
    const first = firstBelow(lineTop - 1);
    return first + ((y - lineTop) / (topOf(next) - lineTop)) * (next - first);
  });

test('pace in words per minute: the words passing the reading line over half a minute, at any size, width and frame rate', async () => {
  // Words of one width in a monospaced face, so that every line holds as many words as the next.
  const words = Array.from({ length: 2000 }, (_, i) => `w${String(i).padStart(4, '0')}`);
  const text = Array.from({ length: 200 }, (_, i) => words.slice(i * 10, i * 10 + 10).join(' ')).join('\n');
  // [font size, window width, frame rate halved, words per minute, width while the text was first laid out]
  const rows = [
    [18, 425, false, 140],
    [34, 425, false, 140],
    [34, 700, false, 200, 425],
    [18, 425, true, 140],
  ];
  const SECONDS = 30;
  for (const [fontSize, width, halved, wpm, firstWidth = width] of rows) {
    const name = `${fontSize} px, ${width} px wide${firstWidth !== width ? ` (resized from ${firstWidth})` : ''}` +
      `${halved ? ', half the frames' : ''}, ${wpm} wpm`;
    await doc.withFreshLoad(load(text, { pace: true, wpm }, { ...NO_COUNTDOWN, fontSize: String(fontSize), fontFamily: 'Roboto Mono' }), async (page) => {
      await page.setViewportSize({ width: firstWidth, height: 300 });
      if (halved) {
        await page.evaluate(() => {
          const frame = window.requestAnimationFrame.bind(window);
          window.requestAnimationFrame = (callback) => frame(() => frame(callback));
        });
      }
      assert.equal(await page.textContent('#speed-label-edit'), `${wpm} wpm`);
      await start(page);
      await page.clock.runFor(1000);
      await page.setViewportSize({ width, height: 300 });
      await page.clock.runFor(1000);
      const first = await wordsAboveLine(page);
      await page.clock.runFor(SECONDS * 1000);
      const perMinute = (((await wordsAboveLine(page)) - first) * 60) / SECONDS;
      assert.ok(Math.abs(perMinute - wpm) <= wpm * 0.05, `${name}: ${perMinute} words a minute`);
      // Time left speaks the same pace: the words still below the reading line, at that rate.
      await page.clock.runFor(1000);
      const [m, s] = (await page.textContent('#time-left')).replace(' left', '').split(':').map(Number);
      const expected = ((2000 - (await wordsAboveLine(page))) / wpm) * 60;
      assert.ok(Math.abs(m * 60 + s - expected) <= expected * 0.05, `${name}: ${m}:${s} left, about ${expected} s`);
    });
  }
});

test('pace steps: the speed buttons and keys step 10 words a minute within 80–260; the ten speeds stay as they were', async () => {
  await doc.withFreshLoad(load('One two three four five', { pace: true, wpm: 250 }), async (page) => {
    await page.click('#btn-faster-edit');
    await page.click('#btn-faster-edit');
    assert.equal(await page.textContent('#speed-label-edit'), '260 wpm');
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('quorprompter-reading'))).wpm, 260);
    assert.equal(await page.textContent('#reading-time'), '~0:01');
    for (let i = 0; i < 20; i++) await page.click('#btn-slower-edit');
    assert.equal(await page.textContent('#speed-label-edit'), '80 wpm');
    assert.equal(await page.textContent('#reading-time'), '~0:04');
    await start(page);
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.textContent('#speed-label'), '90 wpm');
    assert.equal(await page.evaluate(() => speed), 3);
    await page.evaluate(() => toggleReadingOption('pace'));
    assert.equal(await page.textContent('#speed-label'), '3×');
  });
});

test('resume: Stop keeps the place, the next Start begins there, "from the top" and an edit above it start at the top', async () => {
  const text = Array.from({ length: 120 }, (_, i) => `Line ${i + 1} of the talk`).join('\n');
  await doc.withFreshLoad(load(text, { resume: true }), async (page) => {
    assert.equal(await page.$eval('#btn-from-top', (b) => b.classList.contains('hidden')), true);
    await start(page);
    await page.clock.runFor(20000);
    const lineOnStop = await page.evaluate(() => playLines[lineAtReadingLine()].source);
    assert.ok(lineOnStop > 0);
    await page.click('#btn-stop');
    await page.clock.runFor(200);
    // The editor's caret is at the start of that line, and the line is in view.
    const editor = await page.evaluate(() => ({ caret: textInput.selectionStart, scrolled: textInput.scrollTop }));
    assert.equal(editor.caret, lineOnStop);
    assert.ok(editor.scrolled > 0);
    assert.equal(await page.$eval('#btn-from-top', (b) => b.classList.contains('hidden')), false);

    await start(page);
    assert.equal(await page.evaluate(() => playLines[lineAtReadingLine()].source), lineOnStop);
    await page.click('#btn-stop');
    await page.clock.runFor(200);

    // "From the top": this Start and later ones begin at the first line.
    await page.click('#btn-from-top');
    await page.clock.runFor(150);
    assert.equal(await page.evaluate(() => scrollY), 0);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('quorprompter-reading'))).place, null);
    await page.keyboard.press('Escape');
    await page.clock.runFor(200);

    // A change above the place: the place no longer says where the reader was.
    await start(page);
    await page.clock.runFor(20000);
    await page.click('#btn-stop');
    await page.clock.runFor(200);
    await page.evaluate(() => {
      textInput.value = `New opening\n${textInput.value}`;
      textInput.dispatchEvent(new Event('input'));
    });
    await start(page);
    assert.equal(await page.evaluate(() => scrollY), 0);
  });
  // Off: every Start is from the top, as always.
  await doc.withFreshLoad(load(text), async (page) => {
    await start(page);
    await page.clock.runFor(20000);
    await page.click('#btn-stop');
    await page.clock.runFor(200);
    await start(page);
    assert.equal(await page.evaluate(() => scrollY), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('quorprompter-reading')), null);
  });
});

test('a damaged reading record: each good field counts, the rest stay at their defaults', async () => {
  const DEFAULTS = { sections: false, pace: false, wpm: 140, resume: false, readingLine: false, readingLineAt: 1 / 3, place: null };
  const records = [
    ['not JSON', '{"pace":', DEFAULTS, 1],
    ['null', 'null', DEFAULTS, 0],
    ['wrong types and ranges', '{"sections":"yes","pace":true,"wpm":900,"readingLine":1,"readingLineAt":7,"place":{"offset":-1,"digest":"x"}}',
      { ...DEFAULTS, pace: true, wpm: 260 }, 0],
    ['good', '{"resume":true,"wpm":95,"readingLineAt":0.5,"place":{"offset":3,"digest":"3:abc"}}',
      { ...DEFAULTS, resume: true, wpm: 95, readingLineAt: 0.5, place: { offset: 3, digest: '3:abc' } }, 0],
  ];
  for (const [name, text, expected, warnings] of records) {
    await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-reading': text } }, async (page) => {
      assert.deepEqual(await page.evaluate(() => ({ ...reading })), expected, name);
      assert.equal(doc.app.warnings.filter((w) => w.startsWith('Failed to load reading options:')).length, warnings, name);
      assert.equal(await page.evaluate(() => localStorage.getItem('quorprompter-settings')), null, name);
    });
  }
});
