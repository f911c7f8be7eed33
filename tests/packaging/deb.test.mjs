// The Debian package as a Debian user gets it, in a minimal Debian 12 root made here with debootstrap: `apt-get
// install ./….deb` pulls in only what the package lists, the installed app opens its window and takes a
// quorprompter: link through xdg-open, and removing it leaves none of its files. Then the release tool publishes
// 0.3.0 and 0.3.1 into a signed repository on 127.0.0.1, apt installs one and upgrades to the other, and refuses a
// repository signed by another key. Needs root (debootstrap, chroot, mounts), the Debian mirror and an X display;
// packages QUOR_BUILD_DIR (default build/) with scripts/package. scripts/test runs it under Xvfb.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { closeSync, copyFileSync, existsSync, lstatSync, mkdirSync, mkdtempSync, openSync, readFileSync,
  readdirSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { findWindow, geometry, screenshot, until } from '../e2e/lib/x11.mjs';

const ROOT_DIR = fileURLToPath(new URL('../..', import.meta.url));
const BUILD = process.env.QUOR_BUILD_DIR || path.join(ROOT_DIR, 'build');
const RELEASE_TOOL = path.join(ROOT_DIR, 'tools/release/quor-release');
const SUITES = ['bookworm', 'bookworm-updates', 'bookworm-security'];
const KEYRING = '/usr/share/keyrings/quorprompter-archive-keyring.gpg';
const BUS = '/run/quor-test-bus';
const OUT = path.join(ROOT_DIR, 'tests/out');

let deb;
let root;
let bus;
let linted;
const mounted = [];

function run(cmd, args, { what = `${cmd} ${args.join(' ')}`, ...options } = {}) {
  const result = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...options });
  assert.equal(result.status, 0, `${what} failed (${result.status ?? result.signal}):\n${result.stdout}\n${result.stderr}`);
  return result.stdout;
}

// A command inside the root, with apt never asking.
const ROOT_ENV = { PATH: '/usr/sbin:/usr/bin:/sbin:/bin', LANG: 'C.UTF-8', DEBIAN_FRONTEND: 'noninteractive' };
const inRoot = (args, options = {}) => run('chroot', [root, ...args], { env: ROOT_ENV, ...options });
const tryInRoot = (args) => spawnSync('chroot', [root, ...args], { encoding: 'utf8', env: ROOT_ENV });
// A root thrown away after the run needs no sync to disk after every file.
const apt = (...args) =>
  inRoot(['apt-get', '-q', '-y', '--no-install-recommends', '-o', 'Dpkg::Options::=--force-unsafe-io', ...args]);
const installedPackages = () => new Set(inRoot(['dpkg-query', '-W', '-f', '${db:Status-Status} ${Package}\n'])
  .split('\n').filter((l) => l.startsWith('installed ')).map((l) => l.slice('installed '.length)));
const installedVersion = () => inRoot(['dpkg-query', '-W', '-f', '${Version}', 'quorprompter']);

// The Debian sites this machine's apt uses for Debian 12, so that the root comes from the same mirror.
function debianSources() {
  const lines = run('apt-get', ['indextargets', '--format', '$(SITE) $(RELEASE)', 'Identifier: Packages']).split('\n');
  const sources = [...new Set(lines)].map((l) => l.split(' ')).filter(([, suite]) => SUITES.includes(suite));
  assert.ok(sources.some(([, suite]) => suite === 'bookworm'), `no Debian 12 source in this machine's apt lists:\n${lines.join('\n')}`);
  return sources;
}

// A long command that runs while this process does other things; its output goes to OUT/<log>, which stays for a
// look after a failure.
function background(cmd, args, log) {
  mkdirSync(OUT, { recursive: true });
  const file = path.join(OUT, log);
  const fd = openSync(file, 'w');
  const child = spawn(cmd, args, { stdio: ['ignore', fd, fd] });
  closeSync(fd);
  return once(child, 'exit').then(([code, signal]) => ({ code: code ?? signal, output: readFileSync(file, 'utf8') }));
}

function mount(args, target) {
  mkdirSync(target, { recursive: true });
  run('mount', [...args, target]);
  mounted.unshift(target);
}

// The files under a directory over plain HTTP on 127.0.0.1, as a static host would serve them. In a process of its
// own: this one waits on apt synchronously.
const STATIC_SERVER = `
  const { createReadStream, statSync } = require('node:fs');
  const path = require('node:path');
  const dir = process.argv[1];
  const server = require('node:http').createServer((req, res) => {
    const file = path.join(dir, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    let size = -1;
    try { if (file.startsWith(dir + path.sep) && statSync(file).isFile()) size = statSync(file).size; } catch {}
    if (size < 0) return res.writeHead(404).end();
    res.writeHead(200, { 'content-length': size });
    createReadStream(file).pipe(res);
  });
  server.listen(0, '127.0.0.1', () => console.log(server.address().port));`;

async function serve(dir) {
  const server = spawn(process.execPath, ['-e', STATIC_SERVER, dir], { stdio: ['ignore', 'pipe', 'inherit'] });
  const [port] = await once(server.stdout, 'data');
  return { url: `http://127.0.0.1:${String(port).trim()}`, close: () => server.kill() };
}

before(async () => {
  const sources = debianSources();
  root = mkdtempSync(path.join(os.tmpdir(), 'quor-deb-root-'));
  const mirror = sources.find(([, suite]) => suite === 'bookworm')[0];
  // The root downloads while the package is made and checked.
  // scripts/test downloads the root's packages into a tarball while the code builds; without one, debootstrap does.
  const tarball = process.env.QUOR_DEB_ROOT_TARBALL;
  const unpack = tarball && existsSync(tarball) ? [`--unpack-tarball=${tarball}`] : [];
  const bootstrapped = background('debootstrap', [...unpack, '--variant=minbase', 'bookworm', root, mirror], 'debootstrap.log');
  try {
    deb = run(path.join(ROOT_DIR, 'scripts/package'), [BUILD], { what: 'scripts/package' }).trim().split('\n').at(-1);
  } catch (error) {
    await bootstrapped; // before the root is removed
    throw error;
  }
  linted = background('lintian', ['--fail-on', 'error', '--tag-display-limit', '0', deb], 'lintian.txt');
  const made = await bootstrapped;
  assert.equal(made.code, 0, `making the Debian 12 root failed:\n${made.output.slice(-4000)}`);
  writeFileSync(path.join(root, 'etc/apt/sources.list'), sources.map(([site, suite]) => `deb ${site} ${suite} main\n`).join(''));
  mount(['-t', 'proc', 'proc'], path.join(root, 'proc'));
  mount(['--rbind', '/dev'], path.join(root, 'dev'));
  run('mount', ['--make-rslave', path.join(root, 'dev')]);
  // A session bus of the root's own, from this machine's dbus-daemon, for the app and its launcher.
  bus = spawn('dbus-daemon', ['--session', '--nofork', `--address=unix:path=${root}${BUS}`], { stdio: 'ignore' });
  apt('update');
});

function removeRoot() {
  bus?.kill();
  for (const target of mounted.splice(0)) spawnSync('umount', ['-R', '-l', target]);
  // Only once nothing is mounted below it, and never across into another file system.
  if (root && spawnSync('sh', ['-c', 'grep -qF " $1/" /proc/self/mounts', '_', root]).status !== 0) {
    spawnSync('rm', ['-rf', '--one-file-system', root]);
  }
}
after(removeRoot);
// Also when the run is stopped: the mounts would outlive it.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    removeRoot();
    process.exit(1);
  });
}

test('the package: everything under /usr, dependencies from the executables, the licences', () => {
  const files = run('dpkg-deb', ['--contents', deb]).split('\n').filter((l) => l && !l.startsWith('d'))
    .map((l) => l.replace(/^.*? \.\//, '/'));
  const id = 'com.quor.quorprompter';
  assert.deepEqual(files.sort(), [
    '/usr/bin/quorprompter -> ../lib/quorprompter/quorprompter',
    '/usr/lib/quorprompter/quorprompter',
    '/usr/lib/quorprompter/quorprompter-fetch',
    '/usr/lib/quorprompter/quorprompter-host',
    `/usr/share/applications/${id}.desktop`,
    '/usr/share/doc/quorprompter/changelog.gz',
    '/usr/share/doc/quorprompter/copyright',
    `/usr/share/icons/hicolor/128x128/apps/${id}.png`,
    `/usr/share/icons/hicolor/256x256/apps/${id}.png`,
    `/usr/share/icons/hicolor/32x32/apps/${id}.png`,
    `/usr/share/icons/hicolor/scalable/apps/${id}.svg`,
    '/usr/share/man/man1/quorprompter.1.gz',
    `/usr/share/metainfo/${id}.metainfo.xml`,
  ]);

  const depends = run('dpkg-deb', ['--field', deb, 'Depends']).split(', ').map((d) => d.split(' ')[0]);
  for (const lib of ['libc6', 'libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libsodium23', 'libkeybinder-3.0-0']) {
    assert.ok(depends.includes(lib), `${lib} missing from Depends: ${depends.join(', ')}`);
  }

  const copyright =
    run('sh', ['-c', 'dpkg-deb --fsys-tarfile "$1" | tar -xO ./usr/share/doc/quorprompter/copyright', '_', deb]);
  for (const licence of readdirSync(path.join(ROOT_DIR, 'src/fonts')).filter((f) => f.endsWith('-OFL.txt'))) {
    const family = licence.replace('-OFL.txt', '');
    const owner = readFileSync(path.join(ROOT_DIR, 'src/fonts', licence), 'utf8').split('\n')[0].replace(/^Copyright /, '');
    assert.ok(copyright.includes(`Files: src/fonts/${family}-*\nCopyright: ${owner}\nLicense: OFL-1.1\n`), family);
  }
  assert.match(copyright, /^License: OFL-1\.1\n This Font Software is licensed under the SIL Open Font License, Version 1\.1\.\n/m);
  assert.match(copyright, /^ SIL OPEN FONT LICENSE Version 1\.1 - 26 February 2007\n(.+\n)+ OTHER DEALINGS IN THE FONT SOFTWARE\.\n?$/m);

});

test('lintian finds no error', async () => {
  const lint = await linted;
  assert.equal(lint.code, 0, lint.output);
  assert.doesNotMatch(lint.output, /^E: /m);
});

describe('installed from the file in a minimal Debian 12 root', () => {
  let app;
  const appEnv = () => {
    const env = [`DISPLAY=${process.env.DISPLAY}`, 'HOME=/root', `DBUS_SESSION_BUS_ADDRESS=unix:path=${BUS}`,
      'GDK_BACKEND=x11', 'NO_AT_BRIDGE=1', 'PATH=/usr/bin:/bin', 'LANG=C.UTF-8'];
    if (process.env.XAUTHORITY) {
      copyFileSync(process.env.XAUTHORITY, path.join(root, 'tmp/xauthority'));
      env.push('XAUTHORITY=/tmp/xauthority');
    }
    return env;
  };

  after(async () => {
    if (app && app.exitCode === null && app.signalCode === null) {
      app.kill();
      await once(app, 'exit');
    }
  });

  test('apt-get install pulls in only what the package lists, and every library resolves', () => {
    const before = installedPackages();
    copyFileSync(deb, path.join(root, 'tmp', path.basename(deb)));
    apt('install', `/tmp/${path.basename(deb)}`);
    const added = [...installedPackages()].filter((p) => !before.has(p)).map((p) => p.replace(/:.*$/, ''));
    assert.ok(added.includes('quorprompter'));
    assert.ok(added.includes('libwebkit2gtk-4.1-0'), added.join(' '));

    // What the package's own Depends reach, and nothing else: no recommends, no helper of this test.
    const reach = inRoot(['apt-cache', 'depends', '--recurse', '--no-recommends', '--no-suggests', '--no-conflicts',
      '--no-breaks', '--no-replaces', '--no-enhances', 'quorprompter']);
    const reachable = new Set(reach.split('\n').filter((l) => /^\S/.test(l)).map((l) => l.replace(/:.*$/, '')));
    assert.deepEqual(added.filter((p) => !reachable.has(p)), []);

    const libraries = inRoot(['sh', '-c', 'ldd /usr/lib/quorprompter/*']);
    assert.doesNotMatch(libraries, /not found/);
  });

  test('the app started from the PATH shows its window, and does not look for updates', async () => {
    apt('install', 'xdg-utils', 'desktop-file-utils');
    // Every request of the updater runs the download helper: a stand-in tells whether one was ever made.
    writeFileSync(path.join(root, 'usr/lib/quorprompter/quorprompter-fetch'), '#!/bin/sh\ntouch /tmp/quor-fetch-ran\n');
    app = spawn('chroot', [root, '/usr/bin/env', '-i', ...appEnv(), 'quorprompter'], { stdio: 'ignore' });
    const window = await findWindow({ pid: app.pid, timeout: 30000 });
    // Painted by the web engine, not a blank frame: the document's text and controls give it many colours.
    const shot = path.join(ROOT_DIR, 'tests/out/deb-window.png');
    mkdirSync(path.dirname(shot), { recursive: true });
    await until(async () => {
      await screenshot(shot, await geometry(window));
      return Number(run('identify', ['-format', '%k', shot])) > 50;
    }, { timeout: 15000, what: `a painted window (${shot})` });
    // The update check after the first frame stops at the missing bundle marker, before any request.
    await new Promise((r) => setTimeout(r, 3000));
    assert.ok(!existsSync(path.join(root, 'tmp/quor-fetch-ran')), 'the packaged app made an update request');
    assert.equal(app.exitCode, null);
  });

  test('xdg-open hands a quorprompter: link to the running app, which keeps it as the script', async () => {
    const token = `Debian${Date.now()}`;
    inRoot(['/usr/bin/env', '-i', ...appEnv(), 'xdg-open', `quorprompter://open?text=${token}%20link`], { timeout: 20000 });
    // The script is stored in the user's data directory: WebKit keeps the value in UTF-16.
    const data = path.join(root, 'root/.local/share/quorprompter');
    const needle = Buffer.from(`${token} link`, 'utf16le');
    const holds = (dir) => existsSync(dir) && readdirSync(dir, { recursive: true }).some((name) => {
      const file = path.join(dir, name);
      return lstatSync(file).isFile() && readFileSync(file).includes(needle);
    });
    await until(() => holds(data), { timeout: 20000, what: 'the linked script in the data directory' });
    assert.equal(app.exitCode, null, 'a second app started instead of the link reaching the running one');
  });

  test('removing the package leaves none of its files, and the user\'s data', async () => {
    app.kill();
    await once(app, 'exit');
    const owned = inRoot(['dpkg-query', '-L', 'quorprompter']).split('\n').filter((p) => p.startsWith('/'));
    apt('remove', 'quorprompter');
    const left = owned.filter((p) => {
      try {
        return !lstatSync(path.join(root, p)).isDirectory();
      } catch {
        return false;
      }
    });
    assert.deepEqual(left, []);
    for (const dir of ['/usr/lib/quorprompter', '/usr/share/doc/quorprompter']) assert.ok(!existsSync(path.join(root, dir)), dir);
    assert.equal(tryInRoot(['dpkg-query', '-W', '-f', '${db:Status-Status}', 'quorprompter']).stdout || 'not-installed', 'not-installed');
    assert.doesNotMatch(readFileSync(path.join(root, 'usr/share/applications/mimeinfo.cache'), 'utf8'), /quorprompter/);
    assert.ok(existsSync(path.join(root, 'root/.local/share/quorprompter')), 'the user\'s data went with the package');
  });
});

describe('from a signed repository on 127.0.0.1', () => {
  let scratch;
  let server;
  let gnupg;
  const sourcesFile = () => path.join(root, 'etc/apt/sources.list.d/quorprompter.list');
  // The Debian lists are fresh from the first part: only ours is read again.
  const updateOurs = () => ['update', '-o', 'Dir::Etc::SourceList=sources.list.d/quorprompter.list',
    '-o', 'Dir::Etc::SourceParts=-', '-o', 'APT::Get::List-Cleanup=0'];

  // The same build under another version: only the control file's Version changes.
  function repackage(version) {
    const tree = path.join(scratch, `tree-${version}`);
    run('dpkg-deb', ['--raw-extract', deb, tree]);
    const control = path.join(tree, 'DEBIAN/control');
    writeFileSync(control, readFileSync(control, 'utf8').replace(/^Version: .*$/m, `Version: ${version}`));
    const file = path.join(scratch, `quorprompter_${version}.deb`);
    run('dpkg-deb', ['--root-owner-group', '--build', tree, file]);
    return file;
  }

  function makeKey(home, uid) {
    mkdirSync(home, { mode: 0o700 });
    run('gpg', ['--batch', '--passphrase', '', '--quick-gen-key', uid, 'ed25519', 'sign', 'never'], { env: { ...process.env, GNUPGHOME: home } });
  }

  const publish = (repo, file, version, home = gnupg, key = 'Quor Archive <archive@example.com>') =>
    run(RELEASE_TOOL, ['--deb', file, '--version', version, '--apt-repo', repo, '--gpg-key', key],
      { env: { ...process.env, GNUPGHOME: home } });

  before(async () => {
    scratch = mkdtempSync(path.join(os.tmpdir(), 'quor-deb-repo-'));
    gnupg = path.join(scratch, 'gnupg');
    makeKey(gnupg, 'Quor Archive <archive@example.com>');
    server = await serve(scratch);
  });
  after(() => {
    server?.close();
    for (const home of ['gnupg', 'other-gnupg']) {
      spawnSync('gpgconf', ['--kill', 'all'], { env: { ...process.env, GNUPGHOME: path.join(scratch, home) } });
    }
    spawnSync('rm', ['-rf', scratch]);
  });

  test('apt-get install gets 0.3.0, and apt-get upgrade gets 0.3.1 once it is published', () => {
    const repo = path.join(scratch, 'repo');
    publish(repo, repackage('0.3.0'), '0.3.0');
    copyFileSync(path.join(repo, 'quorprompter-archive-keyring.gpg'), path.join(root, KEYRING));
    writeFileSync(sourcesFile(), `deb [signed-by=${KEYRING}] ${server.url}/repo stable main\n`);
    apt(...updateOurs());
    apt('install', 'quorprompter');
    assert.equal(installedVersion(), '0.3.0');

    publish(repo, repackage('0.3.1'), '0.3.1');
    apt(...updateOurs());
    apt('upgrade');
    assert.equal(installedVersion(), '0.3.1');
    assert.ok(existsSync(path.join(root, 'usr/lib/quorprompter/quorprompter-host')));
  });

  test('a repository signed by another key is refused', () => {
    const other = path.join(scratch, 'other');
    makeKey(path.join(scratch, 'other-gnupg'), 'Someone Else <else@example.com>');
    publish(other, repackage('0.3.2'), '0.3.2', path.join(scratch, 'other-gnupg'), 'Someone Else <else@example.com>');
    writeFileSync(sourcesFile(), `deb [signed-by=${KEYRING}] ${server.url}/other stable main\n`);
    const update = tryInRoot(['apt-get', '-q', ...updateOurs()]);
    assert.notEqual(update.status, 0, update.stdout);
    assert.match(update.stdout + update.stderr, /NO_PUBKEY|signatures couldn't be verified|is not signed/);
    const policy = inRoot(['apt-cache', 'policy', 'quorprompter']);
    assert.doesNotMatch(policy, /0\.3\.2/);
    assert.equal(installedVersion(), '0.3.1');
  });
});
