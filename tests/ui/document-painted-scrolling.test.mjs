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

// From here on: every frame the document asks for, and every write of the text's offset with the page's time.
function watchLoop() {
  window.loopWatch = { requests: 0, writes: [] };
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    loopWatch.requests += 1;
    return request(callback);
  };
  const text = document.getElementById('scroll-text');
  new MutationObserver(() => {
    const y = -Number(/^translateY\((.+)px\)$/.exec(text.style.transform)?.[1]);
    loopWatch.writes.push({ t: performance.now(), y });
  }).observe(text, { attributes: true, attributeFilter: ['style'] });
}

test('the loop sleeps through frames that draw nothing new, waking on the first frame of each new pixel', async () => {
  await doc.withFreshLoad({ storage: STORAGE }, async (page) => {
    await start(page);
    // The display's frame length is measured first (a second and a half of frames), and kept across playbacks.
    await frames(page, 100);
    await page.evaluate(watchLoop);
    await frames(page, 120);
    const { requests, writes } = await page.evaluate(() => loopWatch);
    const step = 3 * 0.125;
    // 0.375 px a frame crosses 45 pixels in 120 frames; the label adds a frame a second and the fill a few.
    assert.ok(requests >= 45 && requests <= 60, `${requests} frames asked for`);
    assert.ok(writes.length >= 44 && writes.length <= 46, `${writes.length} writes`);
    // Each write is the place a loop running every frame had on that frame, one pixel on, on the first frame of it.
    const frameOf = (w) => Math.round(w.y / step);
    const offset = frameOf(writes[0]) - writes[0].t / 16;
    writes.forEach((w, i) => {
      assert.equal(w.y, frameOf(w) * step, `write ${i}: ${w.y}`);
      assert.equal(frameOf(w) - w.t / 16, offset, `write ${i} at ${w.t}`);
      assert.equal(Math.round(w.y) - 1, Math.round(w.y - step), `write ${i}: not the first frame of its pixel`);
      if (i > 0) assert.equal(Math.round(w.y), Math.round(writes[i - 1].y) + 1, `write ${i}`);
    });
    // The frames slept through still count as display frames: the time left isn't told of a slower display.
    await frames(page, 200);
    assert.equal(await page.evaluate(() => meanFrameMs()), 16);
    // A faster speed wakes a sleeping loop at once.
    await page.evaluate(() => {
      loopWatch.writes.length = 0;
      adjustSpeed(7);
    });
    await frames(page, 1);
    assert.equal((await page.evaluate(() => loopWatch.writes)).length, 1);
  });
});

test('at a pace in words per minute the loop sleeps too, and the text keeps the pace', async () => {
  const storage = { ...STORAGE, 'quorprompter-reading': { pace: true, wpm: 100 } };
  await doc.withFreshLoad({ storage }, async (page) => {
    await start(page);
    await frames(page, 100);
    await page.evaluate(watchLoop);
    const [y0, perMs] = await page.evaluate(() => [scrollY, pacePixelsPerMs()]);
    await frames(page, 250);
    const { requests } = await page.evaluate(() => loopWatch);
    const y1 = await page.evaluate(() => scrollY);
    assert.ok(requests < 250 / 2, `${requests} frames asked for in 250`);
    // Where a loop running every frame would be, within the frames it slept through at the end.
    const expected = 250 * 16 * perMs;
    assert.ok(Math.abs(y1 - y0 - expected) <= 16 * perMs * (200 / 16) + 1e-9, `${y1 - y0} px against ${expected}`);
  });
});
