// tools/release/quor-release on a small fake bundle with a throwaway key pair: the archive, its signature, the
// manifest in both forms, and the inputs it refuses.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, chownSync, existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync }
  from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';

const TOOL = fileURLToPath(new URL('../../tools/release/quor-release', import.meta.url));
const BASE_URL = 'https://updates.example.com/prompter';
const VERSION = '0.3.0';
const NOTES = 'Smoother "scrolling"\nC:\\Scripts – naïve ✓';

let scratch;
let key;
let otherKey;
let bundle;

const run = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

function makeKeyPair(name) {
  const pair = { pub: path.join(scratch, `${name}.pub`), secret: path.join(scratch, `${name}.key`) };
  const made = run('minisign', ['-G', '-W', '-p', pair.pub, '-s', pair.secret]);
  assert.equal(made.status, 0, made.stderr);
  return pair;
}

// What `cmake --install` lays out, in small. When the tests run as root the files get another owner, so that an
// archive owned by 0/0 shows the tool wrote it so.
function makeBundle(version, { marker = true } = {}) {
  const dir = mkdtempSync(path.join(scratch, 'bundle-'));
  const files = [
    ['quorprompter', '#!/bin/sh\necho quor\n', 0o755],
    ['read me.txt', 'hello\n', 0o640],
    ['share/applications/com.quor.quorprompter.desktop', '[Desktop Entry]\n', 0o644],
  ];
  if (marker) files.push(['.quorprompter-bundle', `identifier=com.quor.quorprompter\nversion=${version}\n`, 0o644]);
  mkdirSync(path.join(dir, 'share/applications'), { recursive: true });
  for (const [name, text, mode] of files) {
    writeFileSync(path.join(dir, name), text);
    chmodSync(path.join(dir, name), mode);
  }
  for (const sub of ['', 'share', 'share/applications']) chmodSync(path.join(dir, sub), 0o755);
  if (process.getuid() === 0) {
    for (const name of ['', 'share', 'share/applications', ...files.map(([name]) => name)]) {
      chownSync(path.join(dir, name), 4321, 4321);
    }
  }
  return dir;
}

// A good bundle with one more entry made by `add`.
function withEntry(add) {
  const dir = makeBundle(VERSION);
  add(dir);
  return dir;
}

function release({ bundleDir = bundle, version = VERSION, baseUrl = BASE_URL, secret = key.secret, extra = [] } = {}) {
  const out = path.join(mkdtempSync(path.join(scratch, 'run-')), 'out');
  const result = run(TOOL, [
    '--bundle', bundleDir, '--version', version, '--base-url', baseUrl, '--secret-key', secret, '--out', out, ...extra,
  ]);
  return { ...result, out };
}

function released(options) {
  const result = release(options);
  assert.equal(result.status, 0, result.stderr);
  return result;
}

const archiveName = (version, arch) => `quorprompter_${version}_linux_${arch}.tar.gz`;

// Headers of a gzip'd tar, enough for the ustar and GNU entries GNU tar writes for short names.
function tarEntries(file) {
  const data = gunzipSync(readFileSync(file));
  const entries = [];
  for (let at = 0; at + 512 <= data.length;) {
    const header = data.subarray(at, at + 512);
    if (header.every((b) => b === 0)) break;
    const text = (start, length) => header.subarray(start, start + length).toString('utf8').replace(/\0.*$/s, '');
    const octal = (start, length) => parseInt(text(start, length).trim(), 8);
    entries.push({
      name: text(0, 100),
      type: text(156, 1),
      mode: octal(100, 8) & 0o7777,
      owner: `${octal(108, 8)}:${octal(116, 8)}`,
      names: text(265, 32) + text(297, 32),
    });
    at += 512 + Math.ceil(octal(124, 12) / 512) * 512;
  }
  return entries;
}

before(() => {
  scratch = mkdtempSync(path.join(os.tmpdir(), 'quor-release-test-'));
  key = makeKeyPair('key');
  otherKey = makeKeyPair('other');
  bundle = makeBundle(VERSION);
});
after(() => rmSync(scratch, { recursive: true, force: true }));

test('the archive holds the bundle under one top-level directory, sorted, modes kept, owned by 0:0 by number', () => {
  const { out } = released({ extra: ['--arch', 'x86_64'] });
  const top = 'quorprompter_0.3.0_linux_x86_64/';
  assert.deepEqual(
    tarEntries(path.join(out, archiveName(VERSION, 'x86_64'))).map(({ name, type, mode, owner, names }) =>
      [name, type, mode.toString(8), owner, names]),
    [
      [top, '5', '755', '0:0', ''],
      [`${top}.quorprompter-bundle`, '0', '644', '0:0', ''],
      [`${top}quorprompter`, '0', '755', '0:0', ''],
      [`${top}read me.txt`, '0', '640', '0:0', ''],
      [`${top}share/`, '5', '755', '0:0', ''],
      [`${top}share/applications/`, '5', '755', '0:0', ''],
      [`${top}share/applications/com.quor.quorprompter.desktop`, '0', '644', '0:0', ''],
    ],
  );
});

test('the same bundle packs to the same bytes, with no name or time in the gzip header', () => {
  const [first, second] = [1, 2].map(() =>
    readFileSync(path.join(released({ extra: ['--arch', 'x86_64'] }).out, archiveName(VERSION, 'x86_64'))));
  assert.ok(first.equals(second));
  assert.equal(first[3] & 0x08, 0, 'no file name');
  assert.equal(first.readUInt32LE(4), 0, 'no time');
});

test('minisign accepts the archive with the public key, and the trusted comment names the version and file', () => {
  const { out } = released({ extra: ['--arch', 'x86_64'] });
  const archive = path.join(out, archiveName(VERSION, 'x86_64'));
  const verified = run('minisign', ['-V', '-p', key.pub, '-m', archive]);
  assert.equal(verified.status, 0, verified.stderr);
  assert.match(verified.stdout, /Trusted comment: .*0\.3\.0.*quorprompter_0\.3\.0_linux_x86_64\.tar\.gz/);
});

test('it prints the files written and, given the public key, the app build setting for it', () => {
  const { out, stdout } = released({ extra: ['--arch', 'aarch64', '--public-key', key.pub] });
  const archive = archiveName(VERSION, 'aarch64');
  assert.deepEqual(stdout.trimEnd().split('\n'), [
    `wrote ${out}/${archive}`,
    `wrote ${out}/${archive}.minisig`,
    `wrote ${out}/latest.json`,
    `-DQUOR_UPDATE_PUBKEY=${readFileSync(key.pub).toString('base64')}`,
  ]);
  assert.deepEqual(readdirSync(out).sort(), ['latest.json', archive, `${archive}.minisig`]);
});

describe('the manifest', () => {
  const notesFile = () => {
    const file = path.join(scratch, 'notes.txt');
    writeFileSync(file, `${NOTES}\n`);
    return file;
  };
  const FORMS = [
    {
      form: 'static', arch: 'x86_64', baseUrl: BASE_URL, notes: () => ['--notes', NOTES], file: 'latest.json',
      keys: ['version', 'notes', 'pub_date', 'platforms'],
      entry: (m) => {
        assert.deepEqual(Object.keys(m.platforms), ['linux-x86_64']);
        return m.platforms['linux-x86_64'];
      },
      pubDate: [],
    },
    {
      form: 'dynamic', arch: 'aarch64', baseUrl: `${BASE_URL}/`, notes: () => ['--notes-file', notesFile()],
      file: 'latest-linux-aarch64.json', keys: ['version', 'notes', 'pub_date', 'url', 'signature'],
      entry: (m) => m, pubDate: ['--pub-date', '2026-05-01T10:00:00.5+02:00'],
    },
  ];

  for (const c of FORMS) {
    test(`${c.form} form: url and signature of the ${c.arch} archive, version, notes and publication time`, () => {
      const started = Date.now();
      const { out } = released({
        baseUrl: c.baseUrl, extra: ['--form', c.form, '--arch', c.arch, ...c.notes(), ...c.pubDate],
      });
      const manifest = JSON.parse(readFileSync(path.join(out, c.file), 'utf8'));
      assert.deepEqual(Object.keys(manifest), c.keys);
      assert.equal(manifest.version, VERSION);
      assert.equal(manifest.notes, NOTES);

      const archive = archiveName(VERSION, c.arch);
      const entry = c.entry(manifest);
      assert.equal(entry.url, `${BASE_URL}/${archive}`);
      assert.match(entry.signature, /^[A-Za-z0-9+/]+=*$/);
      assert.ok(Buffer.from(entry.signature, 'base64').equals(readFileSync(path.join(out, `${archive}.minisig`))));

      if (c.pubDate.length) {
        assert.equal(manifest.pub_date, c.pubDate[1]);
      } else {
        assert.match(manifest.pub_date, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/);
        assert.ok(Math.abs(Date.parse(manifest.pub_date) - started) < 60_000);
      }
    });
  }

  test('notes are null when none are given', () => {
    const { out } = released({ extra: ['--arch', 'x86_64'] });
    assert.equal(JSON.parse(readFileSync(path.join(out, 'latest.json'), 'utf8')).notes, null);
  });
});

test('pre-release and build versions are published under their own names', () => {
  for (const version of ['0.3.0-beta.1', '1.0.0+build.7', '1.0.0-rc.1+exp.sha.5114f85']) {
    const { out } = released({ bundleDir: makeBundle(version), version, extra: ['--arch', 'x86_64'] });
    const manifest = JSON.parse(readFileSync(path.join(out, 'latest.json'), 'utf8'));
    assert.equal(manifest.version, version);
    assert.equal(manifest.platforms['linux-x86_64'].url, `${BASE_URL}/${archiveName(version, 'x86_64')}`);
    assert.ok(existsSync(path.join(out, archiveName(version, 'x86_64'))));
  }
});

describe('refused inputs leave no files behind', () => {
  const CASES = [
    { name: 'a directory without the bundle marker', bundle: () => makeBundle(VERSION, { marker: false }),
      error: /no \.quorprompter-bundle/ },
    { name: 'a bundle built as another version', bundle: () => makeBundle('0.2.0'), error: /bundle is version 0\.2\.0/ },
    // The app refuses such entries in an update, so a release holding one could never be installed.
    { name: 'a bundle with a hard link',
      bundle: () => withEntry((dir) => linkSync(path.join(dir, 'quorprompter'), path.join(dir, 'again'))),
      error: /has more than one name \(a hard link\)/ },
    { name: 'a bundle with a named pipe', bundle: () => withEntry((dir) => run('mkfifo', [path.join(dir, 'pipe')])),
      error: /pipe is not a file, directory or symbolic link/ },
    ...['v0.3.0', '0.3', '0.3.0.1', '01.3.0', '0.3.0-', '0.3.0-01', '0.3.0+', ' 0.3.0'].map((version) =>
      ({ name: `version "${version}"`, version, error: /invalid version/ })),
    ...['http://updates.example.com/prompter', 'ftp://updates.example.com', 'https://', 'updates.example.com',
      'https://updates.example.com/prompter?channel=beta'].map((baseUrl) =>
      ({ name: `base URL "${baseUrl}"`, baseUrl, error: /invalid base URL .*https/ })),
    ...['2026-02-30T10:00:00Z', '2026-05-01 10:00:00Z', '2026-05-01T10:00:00', '2026-05-01T10:00:00+24:00']
      .map((date) => ({ name: `publication date "${date}"`, extra: ['--pub-date', date], error: /invalid publication date/ })),
    { name: 'an arch the app does not build for', extra: ['--arch', 'armv7'], error: /invalid arch/ },
    { name: 'a public key that is not the secret key\'s pair', extra: () => ['--public-key', otherKey.pub],
      error: /does not verify/ },
    { name: 'a secret key that does not exist', secret: () => path.join(scratch, 'missing.key'),
      error: /cannot read the secret key/ },
    { name: 'both --notes and --notes-file', extra: ['--notes', 'a', '--notes-file', '/dev/null'], error: /not both/ },
  ];

  for (const c of CASES) {
    test(c.name, () => {
      const extra = typeof c.extra === 'function' ? c.extra() : c.extra ?? [];
      const { status, stdout, stderr, out } = release({
        bundleDir: c.bundle?.(), version: c.version, baseUrl: c.baseUrl, secret: c.secret?.(), extra,
      });
      assert.notEqual(status, 0);
      assert.match(stderr, c.error);
      assert.equal(stdout, '');
      assert.ok(!existsSync(out) || readdirSync(out).length === 0, `files left in ${out}`);
    });
  }
});
