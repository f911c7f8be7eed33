// The real app under Xvfb: window placement and look, document serving and policy, storage, exit status.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { after, before, describe, test } from 'node:test';

import { PRODUCT_BIN, appEnv, isolatedHome, launch, startProduct } from './lib/driver.mjs';
import { depth, findWindow, geometry, noWindow, property, screenSize, until, x } from './lib/x11.mjs';

describe('overlay window and document', () => {
  let app;
  before(async () => {
    app = await launch();
  });
  after(async () => {
    await app?.quit();
    app?.home.remove();
  });

  test('maps at the top centre, undecorated, above others and off the taskbar', async () => {
    const id = await findWindow();
    const screen = await screenSize();
    const g = await until(async () => {
      const g = await geometry(id);
      return g.y === 0 ? g : null;
    }, { what: 'the window at the top edge' });
    assert.deepEqual(g, { x: Math.trunc((screen.width - 425) / 2), y: 0, width: 425, height: 270 });
    const state = await property(id, '_NET_WM_STATE');
    assert.match(state, /_NET_WM_STATE_ABOVE/);
    assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/);
    // Motif hints with the decorations flag set and no decorations.
    assert.match(await property(id, '_MOTIF_WM_HINTS'), /= 0x2, 0x\d+, 0x0/);
    assert.equal(await depth(id), 32, 'an RGBA visual for the translucent background');
  });

  test('serves the document from the private origin', async () => {
    assert.equal(await app.url(), 'appui://localhost/index.html');
    // The document's own policy admits no fetch of its origin, so look from the style sheet's page,
    // which carries no policy.
    await app.navigate('appui://localhost/styles%2Ecss');
    const r = await app.execAsync(async () => {
      const grab = async (path) => {
        const res = await fetch(path);
        return {
          status: res.status,
          type: res.headers.get('content-type'),
          csp: res.headers.get('content-security-policy'),
          acao: res.headers.get('access-control-allow-origin'),
          text: await res.text(),
        };
      };
      return {
        css: await grab('appui://localhost/styles%2Ecss'),
        font: await grab('appui://localhost/fonts/inter-latin-400-normal.woff2'),
        missing: await grab('appui://localhost/missing'),
      };
    });
    assert.equal(r.css.status, 200);
    assert.match(r.css.type, /^text\/css/);
    assert.equal(r.css.csp, null);
    assert.equal(r.css.acao, 'appui://localhost');
    assert.match(r.css.text, /theme-light/);
    assert.equal(r.font.status, 200);
    assert.equal(r.font.type, 'font/woff2');
    assert.equal(r.font.csp, null);
    assert.ok(r.font.text.startsWith('wOF2'));
    assert.equal(r.missing.status, 200);
    assert.match(r.missing.type, /^text\/html/);
    // No font host: the fonts are the document's own.
    assert.match(r.missing.csp,
      /^default-src 'self'; connect-src https:\/\/\S+ https:\/\/\S+; style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'$/);
    assert.match(r.missing.text, /<html/i);
    await app.navigate('appui://localhost/index.html');
  });

  test('draws the chosen font family from its embedded files', async () => {
    // The policy and the engine admit the fonts of the private origin: the face drawn is the family's, not the
    // fallback.
    const r = await app.execAsync(async () => {
      const select = document.getElementById('font-select');
      select.value = 'Roboto Mono';
      select.dispatchEvent(new Event('change', { bubbles: true }));
      const field = getComputedStyle(document.getElementById('text-input'));
      const width = (family) => {
        const probe = document.createElement('span');
        probe.style.cssText = `position:absolute;white-space:pre;font-size:${field.fontSize};font-family:${family}`;
        probe.textContent = 'The quick brown fox jumps over the lazy dog';
        document.body.append(probe);
        const w = probe.getBoundingClientRect().width;
        probe.remove();
        return w;
      };
      width(field.fontFamily);
      await document.fonts.ready;
      const faces = [...document.fonts].filter((f) => f.family.replaceAll('"', '') === 'Roboto Mono');
      return { loaded: faces.filter((f) => f.status === 'loaded').length, drawn: width(field.fontFamily),
        fallback: width('sans-serif') };
    });
    assert.equal(r.loaded, 1);
    assert.notEqual(r.drawn, r.fallback);
    assert.deepEqual(await app.pageErrors(), []);
  });

  test('refuses a fetch to an origin the policy does not list', async () => {
    const r = await app.settle(() => fetch('https://not-listed.example/data.json').then((res) => res.status));
    assert.equal(r.ok, false);
    assert.match(r.error, /load failed|violat|refused|Failed/i);
  });
});

describe('persistence', () => {
  test('localStorage survives a restart with the same data directory', async () => {
    const home = isolatedHome();
    let app;
    try {
      app = await launch({ home });
      await app.exec(() => {
        localStorage.setItem('e2e-probe', 'kept across runs');
        // Close as a user would, once this call has answered.
        setTimeout(() => window.__HOST__.window.getCurrentWindow().close(), 1000);
        return true;
      });
      await noWindow();
      await app.quit();
      app = await launch({ home });
      assert.equal(await app.exec(() => localStorage.getItem('e2e-probe')), 'kept across runs');
    } finally {
      await app?.quit();
      home.remove();
    }
  });
});

describe('exit status', () => {
  test('with no display to open, start-up fails with status 101 and says why', async () => {
    const home = isolatedHome();
    const env = appEnv(home);
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const proc = spawn(PRODUCT_BIN, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    proc.stderr.on('data', (d) => (stderr += d));
    try {
      const [code] = await once(proc, 'exit');
      assert.equal(code, 101, stderr);
      assert.match(stderr, /cannot open display/);
    } finally {
      home.remove();
    }
  });

  for (const [name, keys] of [['Close Window (Ctrl+W)', 'ctrl+w'], ['Quit (Ctrl+Q)', 'ctrl+q']]) {
    test(`${name} ends the process with status 0`, async () => {
      const home = isolatedHome();
      const proc = await startProduct(home);
      try {
        const id = await findWindow({ pid: proc.pid });
        await x('xdotool', 'windowfocus', '--sync', id);
        await x('xdotool', 'key', '--clearmodifiers', keys);
        const { code } = await Promise.race([
          proc.exited,
          new Promise((_, reject) =>
            setTimeout(async () => {
              const focus = await x('xdotool', 'getwindowfocus').catch((e) => e.message);
              reject(new Error(`still running; window ${id}, focus ${focus}: ${proc.output}`));
            }, 10000),
          ),
        ]);
        assert.equal(code, 0, proc.output);
      } finally {
        proc.kill('SIGKILL');
        home.remove();
      }
    });
  }
});
