// Download and installation of a release made by the release tool, served by a local HTTPS update server, into an
// installed bundle of the app: from the page's own update object and through the toast a user clicks.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, launch } from '../lib/driver.mjs';
import { until } from '../lib/x11.mjs';
import { KEYS, UPDATE_ORIGIN, installBundle, run, startUpdateServer } from './server.mjs';

const NEW_VERSION = '0.3.0';
const MARKER = '.quorprompter-bundle';

describe('update installation', () => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'quor-release-'));
  const served = { archive: null };
  let manifest;
  let archiveName;
  let goodArchive;
  let server;

  before(async () => {
    // The next release: the installed bundle with its marker at the new version and a file of its own.
    const release = path.join(work, 'bundle');
    await installBundle(release);
    const marker = path.join(release, MARKER);
    writeFileSync(marker, readFileSync(marker, 'utf8').replace(/^version=.*$/m, `version=${NEW_VERSION}`));
    writeFileSync(path.join(release, 'WHATS-NEW'), 'smoother scrolling\n');
    const out = path.join(work, 'out');
    await run(path.join(ROOT, 'tools/release/quor-release'), [
      '--bundle', release, '--version', NEW_VERSION, '--base-url', `${UPDATE_ORIGIN}/files`,
      '--secret-key', path.join(KEYS, 'sign.key'), '--public-key', path.join(KEYS, 'sign.pub'), '--out', out,
    ]);
    manifest = readFileSync(path.join(out, 'latest.json'));
    archiveName = readdirSync(out).find((f) => f.endsWith('.tar.gz'));
    goodArchive = readFileSync(path.join(out, archiveName));
    served.archive = goodArchive;

    server = await startUpdateServer((req, res) => {
      if (req.url.startsWith('/api/prompter/updates/')) {
        res.setHeader('content-type', 'application/json');
        res.end(manifest);
      } else if (req.url === `/files/${archiveName}`) {
        res.setHeader('content-length', served.archive.length);
        res.end(served.archive);
      } else {
        res.statusCode = 404;
        res.end();
      }
    });
  });
  after(async () => {
    await server?.close();
    rmSync(work, { recursive: true, force: true });
  });

  // An installed bundle of the running version in a parent of its own, so leftovers beside it show.
  const freshBundle = async () => {
    const parent = mkdtempSync(path.join(work, 'installed-'));
    const bundle = path.join(parent, 'Quor Prompter');
    await installBundle(bundle);
    return { parent, bundle, binary: path.join(bundle, 'quorprompter-automation') };
  };
  const isNewRelease = (bundle) =>
    existsSync(path.join(bundle, 'WHATS-NEW')) && readFileSync(path.join(bundle, MARKER), 'utf8').includes(`version=${NEW_VERSION}`);

  test('the page downloads with progress, the bundle is replaced, the running app keeps its version', async () => {
    const { parent, bundle, binary } = await freshBundle();
    const app = await launch({ binary });
    try {
      const result = await app.settle(async () => {
        const update = await window.__HOST__.updater.check();
        const events = [];
        await update.downloadAndInstall((e) => events.push(e));
        return { events, version: (await window.__HOST__.updater.check()).currentVersion };
      });
      assert.equal(result.ok, true, result.error);
      const { events, version } = result.value;
      assert.deepEqual(events[0], { event: 'Started', data: { contentLength: goodArchive.length } });
      assert.deepEqual(events.at(-1), { event: 'Finished' });
      const received = events.filter((e) => e.event === 'Progress').reduce((sum, e) => sum + e.data.chunkLength, 0);
      assert.equal(received, goodArchive.length);
      assert.equal(version, '0.2.0');
      assert.ok(isNewRelease(bundle), 'the new release is in place');
      assert.deepEqual(readdirSync(parent), ['Quor Prompter'], 'nothing left beside the bundle');
      assert.equal(server.requests.findLast((r) => r.url.startsWith('/files/')).headers.accept, 'application/octet-stream');
    } finally {
      await app.quit();
      app.home.remove();
    }
    // The replaced bundle starts.
    const again = await launch({ binary });
    try {
      assert.equal(await again.exec(() => typeof window.__HOST__.updater.check), 'function');
    } finally {
      await again.quit();
      again.home.remove();
    }
  });

  test('the toast: a tampered archive fails and leaves the bundle, Retry installs the release', async () => {
    const { bundle, binary } = await freshBundle();
    served.archive = Buffer.concat([goodArchive.subarray(0, -1), Buffer.from([goodArchive.at(-1) ^ 1])]);
    const app = await launch({ binary });
    const toast = () =>
      app.exec(() => ({
        hidden: document.getElementById('update-toast').classList.contains('hidden'),
        text: document.getElementById('update-toast-text').textContent,
        button: document.getElementById('update-toast-btn').textContent,
        buttonShown: getComputedStyle(document.getElementById('update-toast-btn')).display !== 'none',
      }));
    try {
      await until(async () => !(await toast()).hidden, { what: 'the update toast' });
      assert.equal((await toast()).text, `v${NEW_VERSION} available`);

      await app.click('#update-toast-btn');
      await until(async () => (await toast()).button === 'Retry', { timeout: 15000, what: 'the failure' });
      assert.equal((await toast()).text, 'Update failed');
      assert.ok(!isNewRelease(bundle) && existsSync(path.join(bundle, MARKER)), 'the old bundle is untouched');

      served.archive = goodArchive;
      await app.click('#update-toast-btn');
      await until(async () => (await toast()).text.includes('installed'), { timeout: 15000, what: 'the installation' });
      assert.deepEqual(await toast(), {
        hidden: false,
        text: `v${NEW_VERSION} installed — restart to use it`,
        button: (await toast()).button,
        buttonShown: false,
      });
      assert.ok(isNewRelease(bundle));
      assert.deepEqual(await app.pageErrors(), []);
    } finally {
      await app.quit();
      app.home.remove();
    }
  });
});
