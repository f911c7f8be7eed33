// What the update tests share: a local HTTPS update server with the build's throwaway certificate, and an
// installed bundle of the automation app (its marker is what makes the directory a place an update may go).
import { execFile } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { AUTOMATION_BIN, AUTOMATION_HOST_BIN, BUILD, ROOT } from '../lib/driver.mjs';

export const run = promisify(execFile);
export const UPDATE_PORT = 47443;
export const UPDATE_ORIGIN = `https://127.0.0.1:${UPDATE_PORT}`;
export const KEYS = path.join(BUILD, 'keys');
export const ARCH = os.arch() === 'arm64' ? 'aarch64' : 'x86_64';

// Serves every request with `handle(req, res)` and records it; resolves once listening.
export async function startUpdateServer(handle) {
  const requests = [];
  const server = https.createServer(
    { key: readFileSync(path.join(KEYS, 'server.key')), cert: readFileSync(path.join(KEYS, 'server.pem')) },
    (req, res) => {
      requests.push({ url: req.url, headers: req.headers });
      handle(req, res);
    },
  );
  await new Promise((resolve) => server.listen(UPDATE_PORT, '127.0.0.1', resolve));
  return { requests, close: () => new Promise((resolve) => server.close(resolve)) };
}

// An installed bundle holding the automation app, in `bundle` (a new temporary directory when not given).
export async function installBundle(bundle = mkdtempSync(path.join(os.tmpdir(), 'quor-update-bundle-'))) {
  await run('cmake', ['--install', BUILD, '--prefix', bundle], { cwd: ROOT });
  copyFileSync(AUTOMATION_BIN, path.join(bundle, 'quorprompter-automation'));
  copyFileSync(AUTOMATION_HOST_BIN, path.join(bundle, 'quorprompter-automation-host'));
  return bundle;
}
