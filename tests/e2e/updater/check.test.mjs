// The update check from the page of a real bundle, against a local HTTPS update server. Needs the build made for
// it (QUOR_BUILD_DIR: endpoint https://127.0.0.1:47443/…, CA file from make-tls.sh in <build>/tls); scripts/test
// makes and runs it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { AUTOMATION_BIN, BUILD, ROOT, launch } from '../lib/driver.mjs';

const run = promisify(execFile);
const UPDATE_PORT = 47443;

describe('update check', () => {
  const served = { version: '0.3.0' };
  const requests = [];
  let server;
  let bundle;

  before(async () => {
    const tls = path.join(BUILD, 'tls');
    server = https.createServer(
      { key: readFileSync(path.join(tls, 'server.key')), cert: readFileSync(path.join(tls, 'server.pem')) },
      (req, res) => {
        requests.push({ url: req.url, headers: req.headers });
        res.setHeader('content-type', 'application/json');
        res.end(JSON.stringify({
          version: served.version,
          notes: 'Smoother scrolling',
          pub_date: '2026-12-01T10:00:00+00:00',
          platforms: { 'linux-x86_64': { url: 'https://127.0.0.1:47443/quor.tar.gz', signature: 'c2ln' } },
        }));
      },
    );
    await new Promise((resolve) => server.listen(UPDATE_PORT, '127.0.0.1', resolve));
    // An installed bundle: its marker is what makes the directory a place an update may go.
    bundle = mkdtempSync(path.join(os.tmpdir(), 'quor-update-bundle-'));
    await run('cmake', ['--install', BUILD, '--prefix', bundle], { cwd: ROOT });
    copyFileSync(AUTOMATION_BIN, path.join(bundle, 'quorprompter-automation'));
  });
  after(() => {
    server?.close();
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
    const arch = os.arch() === 'arm64' ? 'aarch64' : 'x86_64';
    assert.match(requests.at(-1).url, new RegExp(`/linux/${arch}/0\\.2\\.0$`));
    assert.equal(requests.at(-1).headers.accept, 'application/json');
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
