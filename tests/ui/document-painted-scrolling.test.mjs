// Playback where the host says the webview has no GPU: the text moves without a layer of its own, and the scroll
// loop writes the text's offset and the progress fill only when what is drawn moves by a whole pixel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true, backdropBlur: false });

const LONG_SCRIPT = Array.from({ length: 60 }, (_, i) => `Line ${i + 1} of a script long enough to scroll for a while.`).join('\n');
const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const STORAGE = { ...SEEN, 'quorprompter-text': LONG_SCRIPT, 'quorprompter-settings': { speed: 3, countdownSeconds: 0 } };

const frames = (page, n = 1) => page.clock.runFor(16 * n);
const transform = (page) => page.$eval('#scroll-text', (el) => el.style.transform);
const fill = (page) => page.$eval('#scroll-progress-fill', (f) => [f.style.transform, f.classList.contains('complete')]);

async function start(page) {
  await page.click('#btn-play');
  await page.clock.runFor(150);
}

test('the text is written unrounded, and only on the frames where its whole-pixel place changes', async () => {
  await doc.withFreshLoad({ storage: STORAGE }, async (page) => {
    assert.equal(await page.$eval('#scroll-text', (t) => getComputedStyle(t).willChange), 'auto');
    await start(page);
    const seen = [];
    for (let i = 0; i < 8; i++) {
      await frames(page);
      seen.push(await transform(page));
    }
    // 0.375 px a frame: 0.375 → 0, 0.75 → 1, 1.125 → 1, 1.5 → 2, 1.875 → 2, 2.25 → 2, 2.625 → 3, 3 → 3.
    const at = (y) => `translateY(-${y}px)`;
    assert.deepEqual(seen, [at(0.375), at(0.75), at(0.75), at(1.5), at(1.5), at(1.5), at(2.625), at(2.625)]);
    assert.equal(await page.evaluate(() => scrollY), 3);

    // Stopped where the text stood 200 px up, then started and moved 200 px again at once: the cleared transform
    // must not pass for the old one.
    await page.click('#btn-pause');
    const box = await page.locator('#scroll-container').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 40);
    await page.mouse.wheel(0, 197);
    assert.equal(await transform(page), at(200));
    await page.evaluate(() => stopAndEdit());
    await page.clock.runFor(400);
    await start(page);
    await page.click('#btn-pause');
    assert.equal(await transform(page), '');
    await page.mouse.move(box.x + box.width / 2, box.y + 40);
    await page.mouse.wheel(0, 200 - (await page.evaluate(() => scrollY)));
    assert.equal(await transform(page), at(await page.evaluate(() => scrollY)));
  });
});

test('the fill is written when its edge crosses a pixel, and still turns complete at the end', async () => {
  await doc.withFreshLoad({ storage: { ...STORAGE, 'quorprompter-settings': { speed: 10, countdownSeconds: 0 } } }, async (page) => {
    const writes = await page.evaluate(() => {
      window.fillWrites = [];
      new MutationObserver(() => window.fillWrites.push(document.getElementById('scroll-progress-fill').style.transform))
        .observe(document.getElementById('scroll-progress-fill'), { attributes: true, attributeFilter: ['style'] });
      return window.fillWrites;
    });
    assert.deepEqual(writes, []);
    await start(page);
    await frames(page, 60);
    const { max, track, shown } = await page.evaluate(() => ({
      max: document.getElementById('scroll-text').scrollHeight - document.getElementById('scroll-container').clientHeight,
      track: document.getElementById('scroll-progress').clientWidth,
      shown: window.fillWrites.slice(),
    }));
    // 1.25 px a frame over the script's length: the edge gains well under a pixel a frame.
    const widths = shown.map((t) => Number(/^scaleX\((.+)\)$/.exec(t)[1]) * track);
    const pixels = new Set(widths.map(Math.round));
    // One write per pixel gained, and one more when play mode shows and the track gets its width.
    assert.ok(widths.length >= 2 && widths.length <= pixels.size + 2, widths.join(' '));
    assert.equal(Math.round(widths.at(-1)), Math.round((60 * 1.25 * track) / max), widths.join(' '));

    // Most of the way by the wheel, then the loop runs into the end.
    const box = await page.locator('#scroll-container').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 40);
    await page.mouse.wheel(0, Math.floor(max) - 80);
    await frames(page, 60);
    assert.deepEqual(await fill(page), ['scaleX(1)', true]);
    const before = await page.evaluate(() => window.fillWrites.length);
    await frames(page, 30);
    assert.equal(await page.evaluate(() => window.fillWrites.length), before);
  });
});
