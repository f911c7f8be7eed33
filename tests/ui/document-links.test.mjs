// Scripts handed over by quorprompter: links, while the document runs and as the cause of its start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });

const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const OLD = 'The old script, long enough to scroll for a while.\n'.repeat(40);
const deliver = (host, urls) => host.emit('deep-link://new-url', urls);
const field = (page) => page.$eval('#text-input', (el) => el.value);
const stored = (page) => page.evaluate(() => localStorage.getItem('quorprompter-text'));
const focusCalls = (app) => app.calls.filter((c) => c.cmd === 'window.set_focus').length;
const hidden = (page, id) => page.$eval(`#${id}`, (el) => el.classList.contains('hidden'));

test('the text parameter is decoded as form data, from the first URL only', async () => {
  const cases = [
    ['quorprompter://load?text=Hello+world', 'Hello world'],
    ['quorprompter://load?text=Hello%20world', 'Hello world'],
    ['quorprompter://load?text=1%2B1', '1+1'],
    ['quorprompter://load?text=one%0Atwo%0D%0Athree', 'one\ntwo\nthree'], // a text field keeps line feeds only
    ['quorprompter://load?text=wait%E2%80%94what', 'wait\u2014what'],
    ['quorprompter://load?text=100%+sure%zz', '100% sure%zz'],
    ['quorprompter://load?text=first&text=second', 'first'],
    ['quorprompter://x/y?lang=en&text=a%26b%23c', 'a&b#c'],
    ['quorprompter://load?text=%20%20%0A', '  \n'],
    ['quorprompter://load?text=before#after', 'before'],
    [['quorprompter://load?text=only+this', 'quorprompter://load?text=not+this'], 'only this'],
    // No import, focus all the same.
    ['quorprompter://load?Text=ignored', null],
    ['quorprompter://load?text=', null],
    ['quorprompter://load#?text=fragment', null],
    [['quorprompter://load', 'quorprompter://load?text=later'], null],
    ['not a url', null],
  ];
  await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-text': 'typed' } }, async (page, host) => {
    for (const [urls, expected] of cases) {
      await page.fill('#text-input', 'typed');
      await page.evaluate(() => localStorage.setItem('quorprompter-text', 'typed'));
      const focusBefore = focusCalls(doc.app);
      await deliver(host, Array.isArray(urls) ? urls : [urls]);
      await page.clock.runFor(10);
      assert.equal(await field(page), expected ?? 'typed', String(urls));
      assert.equal(await stored(page), expected ?? 'typed', String(urls));
      assert.equal(focusCalls(doc.app), focusBefore + 1, `focus for ${urls}`);
    }
    assert.ok(doc.app.warnings.some((w) => w.startsWith('Failed to parse deep link URL:')), doc.app.warnings.join('\n'));
    // The reading time follows the imported script, as if it had been typed.
    await deliver(host, ['quorprompter://load?text=' + 'word+'.repeat(23)]);
    assert.equal(await page.textContent('#reading-time'), '~0:10');
  });
});

test('an empty list or no list changes nothing and does not focus the window', async () => {
  await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-text': 'typed' } }, async (page, host) => {
    await page.evaluate(() => {
      handleDeepLinkUrls(null);
      handleDeepLinkUrls(undefined);
    });
    await deliver(host, []);
    await page.clock.runFor(10);
    assert.equal(await field(page), 'typed');
    assert.equal(focusCalls(doc.app), 0);
  });
});

test('a link that started the app replaces the stored script', async () => {
  await doc.withFreshLoad(
    { storage: { ...SEEN, 'quorprompter-text': 'stored before' }, commands: { 'deep_link.get_current': () => ['quorprompter://load?text=From+the+link'] } },
    async (page) => {
      await page.clock.runFor(10);
      assert.equal(await field(page), 'From the link');
      assert.equal(await stored(page), 'From the link');
      assert.equal(focusCalls(doc.app), 1);
    },
  );
  await doc.withFreshLoad(
    { storage: { ...SEEN }, commands: { 'deep_link.get_current': () => { throw 'no host'; } } },
    async (page) => {
      await page.clock.runFor(10);
      assert.ok(doc.app.warnings.some((w) => w.startsWith('Failed to get initial deep link:')), doc.app.warnings.join('\n'));
      assert.equal(focusCalls(doc.app), 0);
    },
  );
});

test('a link in any playback state ends it: back to edit mode with the new script, nothing resumes', async () => {
  const states = {
    'the Start fade': async () => {},
    'the countdown': async (page) => page.clock.runFor(150 + 500),
    'running': async (page) => page.clock.runFor(150 + 3000 + 1000),
    'paused': async (page) => {
      await page.clock.runFor(150 + 3000 + 500);
      await page.click('#btn-pause');
    },
    'voice mode': async (page) => {
      await page.clock.runFor(150 + 3000 + 500);
      await page.evaluate(() => document.getElementById('btn-voice').click());
      await page.clock.runFor(100);
    },
  };
  for (const [name, reach] of Object.entries(states)) {
    await doc.withFreshLoad({ storage: { ...SEEN, 'quorprompter-text': OLD } }, async (page, host) => {
      await page.click('#btn-play');
      await reach(page);
      await deliver(host, ['quorprompter://load?text=The+new+script']);
      await page.clock.runFor(150 + 5000);
      assert.equal(await hidden(page, 'play-mode'), true, name);
      assert.equal(await hidden(page, 'edit-mode'), false, name);
      assert.equal(await field(page), 'The new script', name);
      assert.equal(await page.evaluate(() => animFrameId === null), true, `${name}: no scroll loop left`);
      assert.equal(await hidden(page, 'countdown-overlay'), true, `${name}: no countdown left to play the old script`);
    });
  }
});

test('a link leaves the settings panel open', async () => {
  await doc.withFreshLoad({ storage: { ...SEEN } }, async (page, host) => {
    await page.click('#edit-mode .btn-settings');
    await page.clock.runFor(500);
    await deliver(host, ['quorprompter://load?text=Hi']);
    await page.clock.runFor(500);
    assert.equal(await hidden(page, 'settings-panel'), false);
    assert.equal(await field(page), 'Hi');
  });
});
