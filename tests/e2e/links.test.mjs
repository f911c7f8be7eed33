// quorprompter: links reaching the real app: at launch, while it runs, several at once, and through xdg-open.
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';

import { AUTOMATION_BIN, AUTOMATION_HOST_BIN, BUILD, ROOT, appEnv, isolatedHome, launch } from './lib/driver.mjs';
import { until } from './lib/x11.mjs';

const run = promisify(execFile);
const field = (app) => app.exec(() => document.getElementById('text-input').value);
const storedText = (app) => app.exec(() => localStorage.getItem('quorprompter-text'));
const current = (app) => app.execAsync(() => window.__HOST__.deepLink.getCurrent());

// A second start of the app with `args`; resolves with its exit status and how long it ran.
async function secondStart(bin, args, home) {
  const started = Date.now();
  const proc = spawn(bin, args, { env: appEnv(home), stdio: 'ignore' });
  const [code] = await once(proc, 'exit');
  return { code, ms: Date.now() - started };
}

// A link with the byte 0xFF in its text, which no string of this test can carry: printf writes it from \377.
const badByteLink = (word) => `quorprompter://load?text=${word}\\377start`;

// `options(home)`: more launch options, for that home.
async function withApp(args, body, options = () => ({})) {
  const home = isolatedHome();
  const app = await launch({ home, args, ...options(home) });
  try {
    await body(app, home);
  } finally {
    await app.quit();
    home.remove();
  }
}

describe('links', () => {
  test('a link that starts the app becomes the script and is stored', async () => {
    await withApp(['quorprompter://load?text=Hello%20world'], async (app) => {
      await until(async () => (await field(app)) === 'Hello world', { what: 'the imported script' });
      assert.equal(await storedText(app), 'Hello world');
      assert.deepEqual(await current(app), ['quorprompter://load?text=Hello%20world']);
    });
  });

  test('two links in one launch are one list; only the first is imported; other arguments do nothing', async () => {
    await withApp(['quorprompter://a?text=First', '/etc/hostname', '--help', 'quorprompter://b?text=Second'], async (app) => {
      await until(async () => (await field(app)) === 'First', { what: 'the first link imported' });
      assert.deepEqual(await current(app), ['quorprompter://a?text=First', 'quorprompter://b?text=Second']);
    });
    await withApp(['/etc/hostname', 'https://example.org/?text=no'], async (app) => {
      assert.equal(await current(app), null);
      assert.equal(await field(app), '');
    });
  });

  test('a second start hands its link to the running app, which takes it and comes to the front', async () => {
    await withApp([], async (app, home) => {
      await app.execAsync(() => {
        window.__e2eLinks = [];
        return window.__HOST__.event.listen('deep-link://new-url', (e) => window.__e2eLinks.push(e.payload));
      });
      await app.exec(() => document.getElementById('btn-play').focus()); // something other than the field
      const second = await secondStart(AUTOMATION_BIN, ['quorprompter://load?text=Second+start'], home);
      assert.deepEqual(second.code, 0);
      assert.ok(second.ms < 1000, `the second process ran ${second.ms} ms`);
      await until(async () => (await field(app)) === 'Second start', { what: 'the handed-over script' });
      assert.deepEqual(await app.exec(() => window.__e2eLinks), [['quorprompter://load?text=Second+start']]);
      await until(() => app.execAsync(() => window.__HOST__.core.invoke('window.is_focused', { label: 'main' })), {
        what: 'the window focused',
      });
    });
  });

  test('xdg-open on a registered bundle reaches the running app', async () => {
    const bundle = mkdtempSync(path.join(os.tmpdir(), 'quor-bundle-'));
    try {
      await run('cmake', ['--install', BUILD, '--prefix', bundle], { cwd: ROOT });
      await withApp([], async (app, home) => {
        const env = appEnv(home);
        await run(path.join(bundle, 'register-desktop.sh'), [], { env });
        await run('xdg-open', ['quorprompter://open?text=Via%20xdg-open'], { env, timeout: 10000 });
        await until(async () => (await field(app)) === 'Via xdg-open', { what: 'the script from xdg-open' });
      });
    } finally {
      rmSync(bundle, { recursive: true, force: true });
    }
  });

  // The bus carries only UTF-8: the bad byte goes over as U+FFFD, as the first start's URL parser reads it.
  test('a link that is not UTF-8 gives the same script at a first start and when handed over', async () => {
    const startWithBadByte = (home) => {
      const file = path.join(home.home, 'start-with-bad-byte');
      writeFileSync(file, `#!/bin/sh\nexec "${AUTOMATION_BIN}" "$@" "$(printf '${badByteLink('cold')}')"\n`);
      chmodSync(file, 0o755);
      return { binary: file };
    };
    await withApp([], async (app) => {
      await until(async () => (await field(app)) === 'cold\uFFFDstart', { what: 'the script of the first start' });
    }, startWithBadByte);
    await withApp([], async (app, home) => {
      for (const [word, bin] of [['launcher', AUTOMATION_BIN], ['program', AUTOMATION_HOST_BIN]]) {
        const second = await secondStart('/bin/sh', ['-c', 'exec "$0" "$(printf "$1")"', bin, badByteLink(word)], home);
        assert.equal(second.code, 0, word);
        await until(async () => (await field(app)) === `${word}\uFFFDstart`, { what: `the script handed over by the ${word}` });
      }
    });
  });
});
