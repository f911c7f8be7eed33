// The update check from the page of a real bundle, against a local HTTPS update server. Needs the build made for
// it (QUOR_BUILD_DIR: endpoint https://127.0.0.1:47443/…, CA file and signing key from make-keys.sh in
// <build>/keys); scripts/test makes and runs it.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { AUTOMATION_BIN, launch } from '../lib/driver.mjs';
import { ARCH, installBundle, startUpdateServer } from './server.mjs';

describe('update check', () => {
  const served = { version: '0.3.0' };
  let server;
  let bundle;

  before(async () => {
    server = await startUpdateServer((req, res) => {
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify({
        version: served.version,
        notes: 'Smoother scrolling',
        pub_date: '2026-12-01T10:00:00+00:00',
        platforms: { [`linux-${ARCH}`]: { url: 'https://127.0.0.1:47443/quor.tar.gz', signature: 'c2ln' } },
      }));
    });
    bundle = await installBundle();
  });
  after(async () => {
    await server?.close();
    if (bundle) rmSync(bundle, { recursive: true, force: true });
  });

  const check = async (binary) => {
    const app = await launch({ binary });
    try {
      return await app.settle(async () => {
        const update = await window.__HOST__.updater.check();
        return update && { version: update.version, currentVersion: update.currentVersion, date: update.date, body: update.body, rid: typeof update.rid };
      });
    } finally {
      await app.quit();
      app.home.remove();
    }
  };

  test('a newer release served by the endpoint is offered, one that is not newer is not', async () => {
    const binary = path.join(bundle, 'quorprompter-automation');
    assert.deepEqual(await check(binary), {
      ok: true,
      value: { version: '0.3.0', currentVersion: '0.2.0', date: '2026-12-01T10:00:00Z', body: 'Smoother scrolling', rid: 'number' },
    });
    assert.match(server.requests.at(-1).url, new RegExp(`/linux/${ARCH}/0\\.2\\.0$`));
    assert.equal(server.requests.at(-1).headers.accept, 'application/json');
    served.version = '0.2.0';
    assert.deepEqual(await check(binary), { ok: true, value: null });
  });

  test('two checks that find the same release hold two pending updates', async () => {
    served.version = '0.3.0';
    const app = await launch({ binary: path.join(bundle, 'quorprompter-automation') });
    try {
      const rids = await app.execAsync(async () => {
        const check = window.__HOST__.updater.check;
        return [(await check()).rid, (await check()).rid];
      });
      assert.equal(rids.length, 2);
      assert.notEqual(rids[0], rids[1]);
    } finally {
      await app.quit();
      app.home.remove();
    }
  });

  test('an executable outside our bundle has nowhere to install to', async () => {
    served.version = '0.3.0';
    assert.deepEqual(await check(AUTOMATION_BIN), { ok: false, error: 'Failed to determine updater package extract path.' });
  });
});
