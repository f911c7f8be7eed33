// The update toast: the check at start, the offer, the installation with its progress, failure, retry and dismissal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument({ clock: true });

// The check starts once the first frames are drawn, and the clock here only moves when a test moves it.
const withFreshLoad = (options, body) =>
  doc.withFreshLoad(options, async (page, host) => {
    await page.clock.runFor(100);
    return body(page, host);
  });

const SEEN = { 'quorprompter-onboarding-seen': '1', 'quorprompter-voice-hint-seen': '1' };
const UPDATE = { currentVersion: '0.2.0', version: '0.3.0', date: '2026-12-01T10:00:00Z', body: 'Notes', rawJson: {}, rid: 7 };

const AT_LOAD = { shown: false, text: 'Update available', button: 'Update', disabled: false };
const OFFERED = { ...AT_LOAD, shown: true, text: 'v0.3.0 available' };
const INSTALLING = { ...OFFERED, button: 'Updating…', disabled: true };
const FAILED = { ...OFFERED, text: 'Update failed', button: 'Retry' };
const RETRYING = { ...FAILED, button: 'Updating…', disabled: true };
const INSTALLED = { shown: true, text: 'v0.3.0 installed — restart to use it', button: null, disabled: null };

const toastState = (page) =>
  page.evaluate(() => {
    const toast = document.getElementById('update-toast');
    const button = document.getElementById('update-toast-btn');
    const buttonShown = !button.classList.contains('hidden');
    return {
      shown: !toast.classList.contains('hidden'),
      text: document.getElementById('update-toast-text').textContent,
      button: buttonShown ? button.textContent : null,
      disabled: buttonShown ? button.disabled : null,
    };
  });

// The host's answers reach the page a moment after the fake host gives them.
async function reaches(page, expected, what) {
  let state;
  for (let waited = 0; waited < 3000; waited += 20) {
    state = await toastState(page);
    if (JSON.stringify(state) === JSON.stringify(expected)) return;
    await delay(20);
  }
  assert.deepEqual(state, expected, what);
}

// Keeps every installation the document asks for open until the test answers it.
function installations() {
  const runs = [];
  const command = (args, host) =>
    new Promise((resolve, reject) => runs.push({ args, channel: host.channel(args.onEvent), resolve, reject }));
  return { runs, command };
}

// The console errors an installation failure is expected to leave; the fixture then checks there were no others.
function takeErrors() {
  return doc.app.errors.splice(0);
}

const offering = (install) => ({
  storage: SEEN,
  commands: { 'updater.check': () => UPDATE, 'updater.download_and_install': install.command },
});

test('the toast through offer, installation, failure, retry and success', async () => {
  const install = installations();
  await withFreshLoad(offering(install), async (page) => {
    await reaches(page, OFFERED, 'offered');
    // One click, one installation: the disabled button ignores further clicks.
    await page.click('#update-toast-btn');
    await page.click('#update-toast-btn', { force: true });
    assert.deepEqual(await toastState(page), INSTALLING);
    await doc.app.waitForCall('updater.download_and_install');
    assert.equal(install.runs.length, 1);
    assert.deepEqual(Object.keys(install.runs[0].args).sort(), ['onEvent', 'rid']);
    assert.equal(install.runs[0].args.rid, 7);

    install.runs[0].reject('`Download request failed with status: 404 Not Found`');
    await reaches(page, FAILED, 'after a failure');
    assert.deepEqual(takeErrors(), ['Update failed: `Download request failed with status: 404 Not Found`']);

    // The retry keeps the failure text until it succeeds.
    await page.click('#update-toast-btn');
    assert.deepEqual(await toastState(page), RETRYING);
    assert.equal(install.runs.length, 2);
    install.runs[1].resolve(null);
    await reaches(page, INSTALLED, 'after the retry succeeded');
    assert.equal(await page.isVisible('#update-toast-close'), true);
    assert.equal(doc.app.calls.filter((c) => c.cmd === 'updater.download_and_install').length, 2);
  });
});

test('an installation that succeeds at once says so and hides the button', async () => {
  const install = installations();
  await withFreshLoad(offering(install), async (page) => {
    await reaches(page, OFFERED, 'offered');
    await page.click('#update-toast-btn');
    await doc.app.waitForCall('updater.download_and_install');
    install.runs[0].resolve(null);
    await reaches(page, INSTALLED, 'installed');
  });
});

test('no update or a failed check shows nothing; only the failure is logged', async () => {
  const cases = [
    ['no update', () => null, []],
    ['offline', () => { throw 'error sending request for url'; }, ['Update check failed: error sending request for url']],
  ];
  for (const [name, check, warnings] of cases) {
    await withFreshLoad({ storage: SEEN, commands: { 'updater.check': check } }, async (page) => {
      await doc.app.waitForCall('updater.check');
      await page.clock.runFor(1000);
      await delay(100);
      assert.deepEqual(await toastState(page), AT_LOAD, name);
      assert.deepEqual(doc.app.warnings, warnings, name);
      assert.deepEqual(doc.app.logs.map((l) => l.text), warnings, name);
    });
  }
});

test('the check runs last at start, after the first frames, and nothing waits for its answer', async () => {
  let answer;
  const pending = new Promise((resolve) => (answer = resolve));
  const storage = { ...SEEN, 'quorprompter-text': 'Words to read.\n'.repeat(60) };
  await doc.withFreshLoad({ storage, commands: { 'updater.check': () => pending } }, async (page) => {
    // Start-up's other host calls are made and answered while no frame has been drawn yet.
    await doc.app.waitForCall('event.listen');
    await delay(300);
    assert.equal(doc.app.calls.some((c) => c.cmd === 'updater.check'), false);
    await page.clock.runFor(100);
    await doc.app.waitForCall('updater.check');
    assert.equal(doc.app.calls.at(-1).cmd, 'updater.check');
    assert.deepEqual(doc.app.calls.at(-1).args, {});
    assert.equal(await page.textContent('#reading-time'), '~1:17');
    await page.$eval('#btn-play', (el) => el.click()); // under the toast
    await page.clock.runFor(150 + 3000 + 500);
    assert.match(await page.$eval('#scroll-text', (el) => el.style.transform), /translateY\(-\d/);
    assert.equal((await toastState(page)).shown, false);
    // An answer that comes during playback shows the toast over play mode.
    answer(UPDATE);
    await reaches(page, OFFERED, 'offered while playing');
  });
});

test('download progress: the percent of a known size, the plain text without one', async () => {
  const cases = [
    // contentLength, chunk lengths, button text
    [1000, [], 'Updating… 0 %'],
    [1000, [420], 'Updating… 42 %'],
    [1000, [420, 9], 'Updating… 42 %'],
    [3, [1, 1], 'Updating… 66 %'],
    [3, [1, 1, 1], 'Updating… 100 %'],
    [1000, [600, 600], 'Updating… 100 %'],
    [null, [500, 500], 'Updating…'],
  ];
  const install = installations();
  await withFreshLoad(offering(install), async (page) => {
    await reaches(page, OFFERED, 'offered');
    // Each case is a retry of the last failure, so each starts its count afresh.
    for (const [index, [contentLength, chunks, button]] of cases.entries()) {
      await page.click('#update-toast-btn');
      await doc.app.waitForCall('updater.download_and_install', { match: () => install.runs.length > index });
      const { channel } = install.runs[index];
      await channel.send({ event: 'Started', data: { contentLength } });
      for (const chunkLength of chunks) await channel.send({ event: 'Progress', data: { chunkLength } });
      await channel.send({ event: 'Finished' });
      assert.equal(await page.textContent('#update-toast-btn'), button, `${contentLength}: ${chunks}`);
      install.runs[index].reject('The signature verification failed');
      await reaches(page, FAILED, `case ${index} failed`);
    }
    assert.equal(takeErrors().length, cases.length);
  });
});

test('thousands of chunks write the button once per whole percent', async () => {
  const install = installations();
  await withFreshLoad(offering(install), async (page) => {
    await reaches(page, OFFERED, 'offered');
    await page.click('#update-toast-btn');
    await doc.app.waitForCall('updater.download_and_install');
    await page.evaluate(() => {
      window.buttonTexts = [];
      const button = document.getElementById('update-toast-btn');
      new MutationObserver((records) => {
        for (const record of records) for (const node of record.addedNodes) window.buttonTexts.push(node.textContent);
      }).observe(button, { childList: true });
    });
    const { channel } = install.runs[0];
    await channel.sendAll([
      { event: 'Started', data: { contentLength: 30000 } },
      ...Array.from({ length: 3000 }, () => ({ event: 'Progress', data: { chunkLength: 10 } })),
      { event: 'Finished' },
    ]);
    const texts = await page.evaluate(() => window.buttonTexts);
    assert.deepEqual(texts, Array.from({ length: 101 }, (_, percent) => `Updating… ${percent} %`));
    install.runs[0].resolve(null);
    await reaches(page, INSTALLED, 'installed');
  });
});

test('dismissed during an installation, the toast stays hidden and its elements still follow the outcome', async () => {
  const outcomes = [
    ['success', (run) => run.resolve(null), INSTALLED],
    ['failure', (run) => run.reject('Failed to move the new app into place'), FAILED],
  ];
  for (const [name, finish, after] of outcomes) {
    const install = installations();
    await withFreshLoad(offering(install), async (page) => {
      await reaches(page, OFFERED, name);
      await page.click('#update-toast-btn');
      await doc.app.waitForCall('updater.download_and_install');
      await page.click('#update-toast-close');
      assert.deepEqual(await toastState(page), { ...INSTALLING, shown: false }, name);
      await install.runs[0].channel.send({ event: 'Started', data: { contentLength: 10 } });
      await install.runs[0].channel.send({ event: 'Progress', data: { chunkLength: 5 } });
      assert.equal(await page.textContent('#update-toast-btn'), 'Updating… 50 %', name);
      finish(install.runs[0]);
      await reaches(page, { ...after, shown: false }, name);
      await page.clock.runFor(60000);
      assert.equal((await toastState(page)).shown, false, `${name}: not shown again`);
      takeErrors();
    });
  }
});

test('the toast lies above the script in edit mode and play mode, clear of the toolbar', async () => {
  const install = installations();
  const storage = { ...SEEN, 'quorprompter-text': 'Words to read.\n'.repeat(60) };
  await withFreshLoad({ ...offering(install), storage }, async (page) => {
    await reaches(page, OFFERED, 'offered');
    // Points across the toast, its lower edge included, must hit the toast; every shown toolbar button's centre
    // must hit that button.
    const layout = (content) =>
      page.evaluate((content) => {
        const toastEl = document.getElementById('update-toast');
        const toast = toastEl.getBoundingClientRect();
        const text = document.getElementById(content).getBoundingClientRect();
        const points = [[0.5, 0.5], [0.1, 0.9], [0.9, 0.9]];
        const hit = (x, y) => document.elementFromPoint(x, y);
        return {
          overScript: text.top < toast.bottom && text.bottom > toast.top,
          onTop: points.every(([x, y]) => toastEl.contains(hit(toast.left + toast.width * x, toast.top + toast.height * y))),
          coveredButtons: [...document.querySelectorAll('.toolbar button')]
            .filter((b) => b.getClientRects().length)
            .filter((b) => {
              const r = b.getBoundingClientRect();
              return !b.contains(hit(r.left + r.width / 2, r.top + r.height / 2));
            })
            .map((b) => b.id),
        };
      }, content);
    const expected = { overScript: true, onTop: true, coveredButtons: [] };
    await page.clock.runFor(400); // the entrance animation
    assert.deepEqual(await layout('text-input'), expected, 'edit mode');
    await page.click('#btn-play');
    await page.clock.runFor(150 + 3000 + 500);
    assert.equal(await page.isVisible('#play-mode'), true);
    assert.deepEqual(await layout('scroll-container'), expected, 'play mode');
    await page.click('#update-toast-btn');
    assert.deepEqual(await toastState(page), INSTALLING);
  });
});
