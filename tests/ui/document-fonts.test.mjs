// The font list draws each family from the document's own files, with the network unreachable (the harness
// aborts every request that isn't to the local server).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument();

const FAMILIES = ['Inter', 'Open Sans', 'Merriweather', 'Lora', 'Roboto Mono'];
const SAMPLES = {
  latin: 'The quick brown fox jumps over the lazy dog, 0123456789.',
  latinExt: 'Zażółć gęślą jaźń, ŘŠČŽ ıŁĘ',
};

// Chooses a family in the list as the user does, then measures the samples in the face the script field draws:
// a probe with the field's computed font, laid out once the face has loaded; and the same in the fallback face.
const choose = (page, family) =>
  page.evaluate(async ([name, samples]) => {
    const select = document.getElementById('font-select');
    select.value = name;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    const field = getComputedStyle(document.getElementById('text-input'));
    const measure = (fontFamily) =>
      Object.fromEntries(
        Object.entries(samples).map(([key, text]) => {
          const probe = document.createElement('span');
          probe.style.cssText = `position:absolute;white-space:pre;font-size:${field.fontSize};font-family:${fontFamily}`;
          probe.textContent = text;
          document.body.append(probe);
          const width = probe.getBoundingClientRect().width;
          probe.remove();
          return [key, width];
        })
      );
    measure(field.fontFamily); // lays the text out, which starts the loads
    await document.fonts.ready;
    const loaded = [...document.fonts]
      .filter((f) => f.family.replaceAll('"', '') === name && f.status === 'loaded')
      .length;
    return { family: field.fontFamily, loaded, drawn: measure(field.fontFamily), fallback: measure('sans-serif') };
  }, [family, SAMPLES]);

test('each family of the font list is drawn from its own files, offline', async () => {
  await doc.withFreshLoad({}, async (page) => {
    const widths = {};
    for (const family of FAMILIES) {
      const r = await choose(page, family);
      assert.equal(r.family.replaceAll('"', ''), `${family}, sans-serif`);
      assert.equal(r.loaded, 2, `${family}: both subsets loaded`);
      for (const key of Object.keys(SAMPLES)) {
        assert.notEqual(r.drawn[key], r.fallback[key], `${family}, ${key}: drawn in the fallback face`);
      }
      widths[family] = r.drawn.latin;
    }
    // Five families, five different widths: each choice draws its own face, not one shared substitute.
    assert.equal(new Set(Object.values(widths)).size, FAMILIES.length, JSON.stringify(widths));
    // Every file the page fetched, fonts included, came from its own origin.
    const fetched = await page.evaluate(() => ({
      origin: location.origin,
      names: performance.getEntriesByType('resource').map((e) => e.name),
    }));
    assert.deepEqual(fetched.names.filter((n) => !n.startsWith(fetched.origin + '/')), []);
    assert.equal(new Set(fetched.names.filter((n) => n.endsWith('.woff2'))).size, FAMILIES.length * 2);
  });
});
