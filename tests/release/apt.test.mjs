// quor-release --apt-repo on small stand-in packages with a throwaway GnuPG key: the pool, the index and its
// signatures, a second release beside the first, and the inputs it refuses.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

const TOOL = fileURLToPath(new URL('../../tools/release/quor-release', import.meta.url));
const POOL = 'pool/main/q/quorprompter';

let scratch;
let env;

const run = (cmd, args, options = {}) =>
  spawnSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], env, ...options });

function ok(result) {
  assert.equal(result.status, 0, result.stderr);
  return result;
}

// A package with just a control file: the tool reads only its fields.
function makeDeb(version, { name = 'quorprompter', arch = 'amd64', extra = '' } = {}) {
  const dir = mkdtempSync(path.join(scratch, 'deb-'));
  mkdirSync(path.join(dir, 'DEBIAN'));
  writeFileSync(path.join(dir, 'DEBIAN/control'), `Package: ${name}\nVersion: ${version}\nArchitecture: ${arch}\n`
    + `Maintainer: Test <test@example.com>\nDescription: stand-in\n ${extra || 'stand-in'}\n`);
  const file = `${dir}.deb`;
  ok(run('dpkg-deb', ['--root-owner-group', '--build', dir, file]));
  return file;
}

function makeKey(uid) {
  ok(run('gpg', ['--batch', '--passphrase', '', '--quick-gen-key', uid, 'ed25519', 'sign', 'never']));
  return uid;
}

const publish = (repo, deb, version, key = 'Quor Test <apt@example.com>', extra = []) =>
  run(TOOL, ['--deb', deb, '--version', version, '--apt-repo', repo, '--gpg-key', key, ...extra]);

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// The stanzas of a Packages file as objects.
const stanzas = (file) => readFileSync(file, 'utf8').trim().split(/\n\n+/).map((text) =>
  Object.fromEntries(text.split('\n').filter((l) => !l.startsWith(' ')).map((l) => l.split(/: (.*)/s).slice(0, 2))));

// Every file under dir with its contents' hash, to show a refused run changed nothing.
function snapshot(dir) {
  if (!existsSync(dir)) return {};
  const files = {};
  for (const name of readdirSync(dir, { recursive: true })) {
    const full = path.join(dir, name);
    if (statSync(full).isFile()) files[name] = sha256(full);
  }
  return files;
}

before(() => {
  scratch = mkdtempSync(path.join(os.tmpdir(), 'quor-apt-test-'));
  const home = path.join(scratch, 'gnupg');
  mkdirSync(home, { mode: 0o700 });
  env = { ...process.env, GNUPGHOME: home };
  makeKey('Quor Test <apt@example.com>');
});
after(() => {
  run('gpgconf', ['--kill', 'all']);
  rmSync(scratch, { recursive: true, force: true });
});

describe('a repository with two releases', () => {
  let repo;
  let first;
  let second;
  before(() => {
    repo = path.join(scratch, 'repo');
    first = makeDeb('0.3.0');
    second = makeDeb('0.3.1');
    ok(publish(repo, first, '0.3.0'));
  });

  test('it prints what it wrote: the package, the lists, the key and the signed index last', () => {
    const { stdout } = ok(publish(repo, second, '0.3.1'));
    assert.deepEqual(stdout.trimEnd().split('\n').map((l) => l.replace(`wrote ${repo}/`, '')), [
      `${POOL}/quorprompter_0.3.1_amd64.deb`,
      'dists/stable/main/binary-amd64/Packages',
      'dists/stable/main/binary-amd64/Packages.gz',
      'quorprompter-archive-keyring.gpg',
      'dists/stable/Release',
      'dists/stable/Release.gpg',
      'dists/stable/InRelease',
    ]);
  });

  test('the index lists both versions with the hashes of the files in the pool', () => {
    const listed = stanzas(path.join(repo, 'dists/stable/main/binary-amd64/Packages'));
    assert.deepEqual(listed.map((s) => [s.Package, s.Version, s.Filename]).sort(), [
      ['quorprompter', '0.3.0', `${POOL}/quorprompter_0.3.0_amd64.deb`],
      ['quorprompter', '0.3.1', `${POOL}/quorprompter_0.3.1_amd64.deb`],
    ]);
    for (const s of listed) assert.equal(s.SHA256, sha256(path.join(repo, s.Filename)));
    const release = readFileSync(path.join(repo, 'dists/stable/Release'), 'utf8');
    assert.match(release, /^Suite: stable$/m);
    assert.match(release, /^Components: main$/m);
    assert.match(release, /^Architectures: amd64$/m);
    const packages = path.join(repo, 'dists/stable/main/binary-amd64/Packages');
    assert.ok(release.includes(`${sha256(packages)} ${String(statSync(packages).size).padStart(16)} main/binary-amd64/Packages\n`));
  });

  test('InRelease and Release.gpg verify with the published key, and not with another', () => {
    const keyring = path.join(repo, 'quorprompter-archive-keyring.gpg');
    const dists = path.join(repo, 'dists/stable');
    ok(run('gpgv', ['--keyring', keyring, path.join(dists, 'InRelease')]));
    ok(run('gpgv', ['--keyring', keyring, path.join(dists, 'Release.gpg'), path.join(dists, 'Release')]));
    assert.equal(readFileSync(path.join(dists, 'InRelease'), 'utf8').includes(readFileSync(path.join(dists, 'Release'), 'utf8')), true);

    const other = path.join(scratch, 'other-gnupg');
    mkdirSync(other, { mode: 0o700 });
    const otherEnv = { ...env, GNUPGHOME: other };
    ok(run('gpg', ['--batch', '--passphrase', '', '--quick-gen-key', 'Other <other@example.com>', 'ed25519', 'sign', 'never'], { env: otherEnv }));
    const otherKeyring = path.join(scratch, 'other.gpg');
    writeFileSync(otherKeyring, run('gpg', ['--export'], { env: otherEnv, encoding: 'buffer' }).stdout);
    assert.notEqual(run('gpgv', ['--keyring', otherKeyring, path.join(dists, 'InRelease')]).status, 0);
    run('gpgconf', ['--kill', 'all'], { env: otherEnv });
  });

  test('publishing the same file again changes only the index; another file under a published version is refused', () => {
    ok(publish(repo, second, '0.3.1'));
    const before = snapshot(repo);
    const changed = makeDeb('0.3.1', { extra: 'rebuilt' });
    const { status, stderr } = publish(repo, changed, '0.3.1');
    assert.notEqual(status, 0);
    assert.match(stderr, /already exists with other contents: a published version cannot change/);
    assert.deepEqual(snapshot(repo), before);
  });
});

test('a pre-release is packaged and listed under its Debian version, which sorts before the release', () => {
  const repo = path.join(scratch, 'pre');
  ok(publish(repo, makeDeb('1.0.0~beta.1'), '1.0.0-beta.1'));
  assert.ok(existsSync(path.join(repo, POOL, 'quorprompter_1.0.0~beta.1_amd64.deb')));
  assert.equal(run('dpkg', ['--compare-versions', '1.0.0~beta.1', 'lt', '1.0.0']).status, 0);
});

test('with a bundle too, it writes the update archive and the repository in one run', () => {
  const bundle = mkdtempSync(path.join(scratch, 'bundle-'));
  writeFileSync(path.join(bundle, '.quorprompter-bundle'), 'identifier=com.quor.quorprompter\nversion=0.3.0\n');
  const keys = { pub: path.join(scratch, 'm.pub'), secret: path.join(scratch, 'm.key') };
  ok(run('minisign', ['-G', '-W', '-p', keys.pub, '-s', keys.secret]));
  const out = path.join(scratch, 'both-out');
  const repo = path.join(scratch, 'both-repo');
  ok(publish(repo, makeDeb('0.3.0'), '0.3.0', undefined, ['--bundle', bundle, '--base-url', 'https://u.example.com',
    '--secret-key', keys.secret, '--arch', 'x86_64', '--out', out]));
  assert.deepEqual(readdirSync(out).sort(), ['latest.json', 'quorprompter_0.3.0_linux_x86_64.tar.gz',
    'quorprompter_0.3.0_linux_x86_64.tar.gz.minisig']);
  assert.ok(existsSync(path.join(repo, 'dists/stable/InRelease')));
});

describe('refused inputs leave the repository as it was', () => {
  const CASES = [
    { name: 'a package of another version', deb: () => makeDeb('0.2.0'), error: /package is version 0\.2\.0, not 0\.3\.0/ },
    { name: 'a pre-release packaged with a -', deb: () => makeDeb('0.3.0-beta.1'), version: '0.3.0-beta.1',
      error: /version 0\.3\.0-beta\.1, not 0\.3\.0~beta\.1/ },
    { name: 'another package', deb: () => makeDeb('0.3.0', { name: 'other' }), error: /the package other, not quorprompter/ },
    { name: 'a file that is not a package', deb: () => { const f = path.join(scratch, 'x.deb'); writeFileSync(f, 'x'); return f; },
      error: /is not a Debian package/ },
    { name: 'a key not in the keyring', key: 'nobody@example.com', error: /no GnuPG secret key "nobody@example.com"/ },
    { name: 'a version that is not Semantic Versioning', version: 'v0.3.0', error: /invalid version/ },
  ];
  for (const c of CASES) {
    test(c.name, () => {
      const repo = path.join(mkdtempSync(path.join(scratch, 'refusing-')), 'repo');
      ok(publish(repo, makeDeb('0.1.0'), '0.1.0'));
      const before = snapshot(repo);
      const { status, stdout, stderr } = publish(repo, c.deb?.() ?? makeDeb('0.3.0'), c.version ?? '0.3.0', c.key);
      assert.notEqual(status, 0);
      assert.match(stderr, c.error);
      assert.equal(stdout, '');
      assert.deepEqual(snapshot(repo), before);
    });
  }

  test('options of the repository without --apt-repo, or --apt-repo without them', () => {
    const deb = makeDeb('0.3.0');
    for (const [args, error] of [
      [['--deb', deb, '--version', '0.3.0'], /--bundle or --apt-repo is required/],
      [['--deb', deb, '--gpg-key', 'k', '--version', '0.3.0', '--bundle', scratch, '--base-url', 'https://x.example',
        '--secret-key', 'k'], /--deb and --gpg-key go with --apt-repo/],
      [['--apt-repo', path.join(scratch, 'r'), '--version', '0.3.0', '--gpg-key', 'k'], /--deb is required/],
      [['--apt-repo', path.join(scratch, 'r'), '--version', '0.3.0', '--deb', deb], /--gpg-key is required/],
    ]) {
      const { status, stderr } = run(TOOL, args);
      assert.equal(status, 2, stderr);
      assert.match(stderr, error);
    }
    assert.ok(!existsSync(path.join(scratch, 'r')));
  });
});
