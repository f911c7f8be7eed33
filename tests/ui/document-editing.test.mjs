// Script editing, the reading-time estimate, start-up restore and the welcome banner.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });
const withFreshLoad = (storage, body) => doc.withFreshLoad({ storage }, body);

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const readingTime = (page) => page.textContent('#reading-time');
const isReady = (page) => page.$eval('#btn-play', (b) => b.classList.contains('ready'));
const words = (n) => Array.from({ length: n }, (_, i) => `w${i}`).join(' ');

test('the reading time follows 140 words a minute and never reads ~0:00', async () => {
  await withFreshLoad({}, async (page) => {
    const cases = [
      [0, ''],
      [1, '~0:01'],
      [3, '~0:01'],
      [4, '~0:02'],
      [23, '~0:10'],
      [138, '~0:59'],
      [139, '~1:00'],
      [140, '~1:00'],
      [300, '~2:09'],
      [1000, '~7:09'],
      [10000, '~71:26'],
    ];
    for (const [count, label] of cases) {
      await page.fill('#text-input', words(count));
      assert.equal(await readingTime(page), label, `${count} words`);
      assert.equal(await isReady(page), count > 0, `ready glow at ${count} words`);
    }
  });
});

test('words are split at runs of Unicode white space only; punctuation and dashes count as words', async () => {
  await withFreshLoad({}, async (page) => {
    const spaces = ['\t', '\n', '\v', '\f', '\r', ' ', '\u00a0', '\u1680', '\u2000', '\u2005', '\u200a', '\u2028',
      '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff'];
    // 23 words read ~0:10; a character that doesn't separate leaves one word, ~0:01.
    for (const space of spaces) {
      await page.fill('#text-input', space + Array(23).fill('w').join(space + space) + space);
      assert.equal(await readingTime(page), '~0:10', `U+${space.codePointAt(0).toString(16)}`);
    }
    for (const joiner of ['\u200b', '\u0085', '\u180e', '-', '\u2014']) {
      await page.fill('#text-input', Array(23).fill('w').join(joiner));
      assert.equal(await readingTime(page), '~0:01', `U+${joiner.codePointAt(0).toString(16)}`);
    }
    await page.fill('#text-input', '\u2014 well-known, step-by-step! …');
    assert.equal(await readingTime(page), '~0:02');
    await page.fill('#text-input', spaces.join(''));
    assert.equal(await readingTime(page), '');
    assert.equal(await isReady(page), false);
  });
});

test('every edit stores the script exactly as typed, and an emptied field stores the empty string', async () => {
  await withFreshLoad({}, async (page) => {
    await page.click('#text-input');
    await page.keyboard.type('Hi');
    assert.equal(await stored(page, 'quorprompter-text'), 'Hi');
    await page.keyboard.press('Enter');
    assert.equal(await stored(page, 'quorprompter-text'), 'Hi\n');
    await page.fill('#text-input', '\n\n  Line one\n\tLine two  \n\n');
    assert.equal(await stored(page, 'quorprompter-text'), '\n\n  Line one\n\tLine two  \n\n');
    await page.fill('#text-input', '');
    assert.equal(await stored(page, 'quorprompter-text'), '');
    assert.equal(await page.$eval('#text-input', (t) => t.matches(':placeholder-shown')), true);
  });
});

test('start-up restores the stored script with its blank lines and shows its estimate', async () => {
  const script = '\n\n  Hello there, presenter.\n\n';
  await withFreshLoad({ 'quorprompter-text': script }, async (page) => {
    assert.equal(await page.inputValue('#text-input'), script);
    assert.equal(await readingTime(page), '~0:01');
    assert.equal(await isReady(page), true);
  });
  await withFreshLoad({ 'quorprompter-text': '   \n ' }, async (page) => {
    assert.equal(await page.inputValue('#text-input'), '   \n ');
    assert.equal(await readingTime(page), '');
    assert.equal(await isReady(page), false);
  });
  await withFreshLoad({ 'quorprompter-text': '' }, async (page) => {
    assert.equal(await page.inputValue('#text-input'), '');
    assert.equal(await page.$eval('#text-input', (t) => t.matches(':placeholder-shown')), true);
  });
});

test('the empty field shows a dashed border that the first character swaps for a transparent one of the same width', async () => {
  await withFreshLoad({}, async (page) => {
    const border = () =>
      page.$eval('#text-input', (t) => {
        const s = getComputedStyle(t);
        return [s.borderTopStyle, s.borderTopWidth, s.borderTopColor];
      });
    const [emptyStyle, emptyWidth] = await border();
    assert.equal(emptyStyle, 'dashed');
    await page.fill('#text-input', 'x');
    const [style, width, color] = await border();
    assert.deepEqual([style, width, color], ['solid', emptyWidth, 'rgba(0, 0, 0, 0)']);
  });
});

test('the welcome banner shows until "Got it", fades for 200 ms, and stays away after that', async () => {
  await withFreshLoad({}, async (page) => {
    const banner = () => page.$eval('#welcome-banner', (b) => [...b.classList].sort().join(' '));
    assert.equal(await banner(), '');
    assert.equal(await page.textContent('#welcome-dismiss'), 'Got it');
    await page.click('#welcome-dismiss');
    await page.$eval('#welcome-dismiss', (b) => b.click()); // a quick second press
    assert.equal(await stored(page, 'quorprompter-onboarding-seen'), '1');
    assert.equal(await banner(), 'fade-out');
    await page.clock.runFor(199);
    assert.equal(await banner(), 'fade-out');
    await page.clock.runFor(1);
    assert.equal(await banner(), 'fade-out hidden');
  });
  await withFreshLoad({ 'quorprompter-onboarding-seen': '1' }, async (page) => {
    assert.equal(await page.$eval('#welcome-banner', (b) => b.classList.contains('hidden')), true);
  });
  // Only a non-empty value counts as seen.
  await withFreshLoad({ 'quorprompter-onboarding-seen': '' }, async (page) => {
    assert.equal(await page.$eval('#welcome-banner', (b) => b.classList.contains('hidden')), false);
  });
});

test('the first Start retires a showing banner at once, without its fade', async () => {
  await withFreshLoad({ 'quorprompter-text': 'Read me' }, async (page) => {
    await page.click('#btn-play');
    assert.equal(await stored(page, 'quorprompter-onboarding-seen'), null);
    await page.clock.runFor(150);
    assert.equal(await stored(page, 'quorprompter-onboarding-seen'), '1');
    assert.deepEqual(await page.$eval('#welcome-banner', (b) => [...b.classList]), ['hidden']);
  });
});

test('markup-like text in the script is shown literally in the play view', async () => {
  const script = '  <b>bold</b> & <img src=x onerror="window.hacked=1"> &amp;\n<script>window.hacked=2</script>  ';
  await withFreshLoad({ 'quorprompter-text': script, 'quorprompter-settings': { countdownSeconds: 0 } }, async (page) => {
    await page.click('#btn-play');
    await page.clock.runFor(150);
    const view = await page.$eval('#scroll-text', (el) => ({
      text: el.firstChild.nodeValue,
      elements: [...el.children].map((c) => `${c.tagName}.${c.className}:${c.textContent}`),
      hacked: window.hacked,
    }));
    assert.deepEqual(view, {
      text: script.trim(),
      elements: ['DIV.end-of-script:— end of script —'],
      hacked: undefined,
    });
  });
});
