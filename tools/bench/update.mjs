// A 50 MB release (incompressible content) from a loopback HTTPS server: downloaded, verified and installed by the
// host's own update code (quor-bench-update), against `curl -o`, `minisign -V` and `tar -xzf` of the same files
// one after another. Time and peak resident memory; the release is made once per build directory.
import { execFile, execFileSync } from 'node:child_process';
import { copyFileSync, createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { BUILD, ROOT } from '../../tests/e2e/lib/driver.mjs';
import { KEYS } from '../../tests/e2e/updater/server.mjs';

import { emit } from './lib/app.mjs';

const SIZE_MB = 50;
const DRIVER = path.join(BUILD, 'tools/bench/quor-bench-update');
const FIXTURE = path.join(BUILD, 'bench-update');
const ARCHIVE = path.join(FIXTURE, 'release.tar.gz');
const PEER = 'curl + minisign + tar';

function makeRelease() {
  if (existsSync(`${ARCHIVE}.minisig`)) return;
  execFileSync(path.join(ROOT, 'tests/e2e/updater/make-keys.sh'), [KEYS]);
  const bundle = path.join(FIXTURE, 'bundle', 'Quor Prompter');
  mkdirSync(bundle, { recursive: true });
  writeFileSync(path.join(bundle, 'payload.bin'), execFileSync('head', ['-c', String(SIZE_MB << 20), '/dev/urandom'], { maxBuffer: 2 * (SIZE_MB << 20) }));
  writeFileSync(path.join(bundle, '.quorprompter-bundle'), 'version=9.9.9\n');
  execFileSync('tar', ['-czf', ARCHIVE, '-C', path.dirname(bundle), 'Quor Prompter']);
  rmSync(path.join(FIXTURE, 'bundle'), { recursive: true, force: true });
  execFileSync('minisign', ['-S', '-s', path.join(KEYS, 'sign.key'), '-m', ARCHIVE, '-t', 'bench release'], { stdio: 'ignore' });
}

// Serves the archive from disk, as a release server would.
async function serve() {
  const server = https.createServer(
    { key: readFileSync(path.join(KEYS, 'server.key')), cert: readFileSync(path.join(KEYS, 'server.pem')) },
    (req, res) => {
      res.setHeader('content-length', statSync(ARCHIVE).size);
      createReadStream(ARCHIVE).pipe(res);
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `https://127.0.0.1:${server.address().port}/release.tar.gz`, close: () => server.close() };
}

// Asynchronously: the server answers from this process meanwhile.
const measured = async (args) => JSON.parse((await promisify(execFile)(DRIVER, args)).stdout);

async function appPath(url, work) {
  const location = path.join(work, 'Quor Prompter');
  mkdirSync(location);
  writeFileSync(path.join(location, 'old'), 'the running version\n');
  const b64 = (file) => readFileSync(file).toString('base64');
  return measured(['install', url, b64(`${ARCHIVE}.minisig`), b64(path.join(KEYS, 'sign.pub')), path.join(KEYS, 'ca.pem'), location]);
}

async function toolsPath(url, work) {
  const file = path.join(work, 'release.tar.gz');
  const into = path.join(work, 'unpacked');
  mkdirSync(into);
  const steps = [await measured(['measure', '--', 'curl', '-sSf', '--cacert', path.join(KEYS, 'ca.pem'), '-o', file, url])];
  copyFileSync(`${ARCHIVE}.minisig`, `${file}.minisig`); // the app has the signature from the manifest already
  steps.push(await measured(['measure', '--', 'minisign', '-V', '-q', '-p', path.join(KEYS, 'sign.pub'), '-m', file]));
  steps.push(await measured(['measure', '--', 'tar', '-xzf', file, '-C', into]));
  return { ms: steps.reduce((sum, s) => sum + s.ms, 0), peakKb: Math.max(...steps.map((s) => s.peakKb)) };
}

makeRelease();
const archiveMb = statSync(ARCHIVE).size / (1 << 20);
const server = await serve();
try {
  const round = Number(process.env.QUOR_BENCH_ROUND || 1);
  const runs = [
    ['app (download, verify, install)', appPath, [PEER]],
    [PEER, toolsPath, []],
  ];
  for (const [subject, run, peers] of round % 2 ? runs : runs.reverse()) {
    const work = mkdtempSync(path.join(os.tmpdir(), 'quor-bench-update-'));
    try {
      const { ms, peakKb } = await run(server.url, work);
      emit('update', subject, { 'time ms': ms, 'peak MB': peakKb / 1024, 'peak − archive MB': peakKb / 1024 - archiveMb }, peers);
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  }
} finally {
  server.close();
}
