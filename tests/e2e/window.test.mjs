// The window shows the document and nothing else, maximises like a window, and goes away cleanly.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { describe, test } from 'node:test';

import { BUILD, appEnv, isolatedHome, launchPlaced, usePlacedApp } from './lib/driver.mjs';
import { geometry, screenSize, sleep, until, x } from './lib/x11.mjs';

// A HOME whose browser for web links only writes down what it was asked to open.
function homeWithRecordingBrowser() {
  const home = isolatedHome();
  const opened = path.join(home.home, 'opened.txt');
  const apps = path.join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    path.join(apps, 'recording-browser.desktop'),
    ['[Desktop Entry]', 'Type=Application', 'Name=Recording browser',
      `Exec=/bin/sh -c 'echo "$1" >> ${opened}' sh %u`, // no % in the command: the launcher expands field codes
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;', ''].join('\n'),
  );
  writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\nx-scheme-handler/https=recording-browser.desktop\n',
  );
  home.opened = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  return home;
}

// Whether the page still reaches the host and still hears host events.
async function bridgeWorks(app) {
  return app.execAsync(async () => {
    const host = window.__HOST__;
    const heard = new Promise((resolve) => host.event.listen('e2e-ping', (e) => resolve(e.payload)));
    await host.event.emit('e2e-ping', 'pong');
    return { visible: await host.core.invoke('window.is_visible', { label: 'main' }), heard: await heard };
  });
}

// A point on the screen where the element itself (not a child) is hit, from its middle outwards.
async function spotOn(app, css) {
  const win = await geometry(app.window);
  const r = await app.exec((sel) => {
    const el = document.querySelector(sel);
    const b = el.getBoundingClientRect();
    for (let d = 0; d < b.width / 2; d += 4)
      for (const x of [b.left + b.width / 2 + d, b.left + b.width / 2 - d]) {
        const p = { x: Math.round(x), y: Math.round(b.top + b.height / 2) };
        if (document.elementFromPoint(p.x, p.y) === el) return p;
      }
    return null;
  }, css);
  assert.ok(r, `a free spot on ${css}`);
  return { x: String(win.x + r.x), y: String(win.y + r.y) };
}

async function doubleClick(app, css) {
  const p = await spotOn(app, css);
  await x('xdotool', 'mousemove', p.x, p.y);
  await sleep(100);
  await x('xdotool', 'click', '--repeat', '2', '--delay', '80', '1');
}

describe('the window shows only the document', () => {
  test('script navigations, a clicked web link and a dropped file leave the document and the bridge in place', async () => {
    const home = homeWithRecordingBrowser();
    const app = await launchPlaced({ home });
    try {
      // Listening before the attempts: a refused navigation must not cost the page its listeners.
      await app.execAsync(() => {
        window.__e2eHeard = [];
        return window.__HOST__.event.listen('e2e-kept', (e) => window.__e2eHeard.push(e.payload));
      });
      for (const attempt of [
        () => { location.href = 'https://example.org/'; },
        () => { location.assign('file:///etc/hostname'); },
        () => { window.open('https://example.org/popup'); },
        () => {
          const form = document.createElement('form');
          form.action = 'https://example.org/form';
          form.method = 'post';
          document.body.appendChild(form);
          form.submit();
        },
      ]) {
        await app.exec(attempt);
        await sleep(300);
        assert.equal(await app.url(), 'appui://localhost/index.html', String(attempt));
      }

      // A link the user clicks opens in the browser, not in the overlay.
      await app.exec(() => {
        const a = document.createElement('a');
        a.id = 'e2e-link';
        a.href = 'https://example.org/clicked?x=1';
        a.textContent = 'a web link';
        Object.assign(a.style, { position: 'fixed', left: '40px', top: '120px', zIndex: 99999, background: '#fff' });
        document.body.appendChild(a);
      });
      const link = await spotOn(app, '#e2e-link');
      await x('xdotool', 'mousemove', link.x, link.y);
      await sleep(100);
      await x('xdotool', 'click', '1');
      await until(() => home.opened().includes('https://example.org/clicked?x=1'), { what: 'the browser to be asked' });
      assert.equal(await app.url(), 'appui://localhost/index.html');

      // A file dragged from another window and dropped on the overlay.
      const file = path.join(home.home, 'dropped.txt');
      writeFileSync(file, 'not a script to show in place of the document');
      await app.exec(() => {
        window.__e2eDrags = 0;
        window.addEventListener('dragenter', () => (window.__e2eDrags += 1), true);
      });
      const source = spawn(path.join(BUILD, 'tests/quor-drag-source'), [`file://${file}`], { env: appEnv(home) });
      try {
        await until(() => x('xdotool', 'search', '--onlyvisible', '--name', '^quor-drag-source$'), { what: 'the drag source' });
        const target = await spotOn(app, '#drag-bar');
        await x('xdotool', 'mousemove', '--sync', '60', '60', 'mousedown', '1');
        for (let i = 1; i <= 10; i++) {
          const at = (to) => String(Math.round(60 + ((to - 60) * i) / 10));
          await x('xdotool', 'mousemove', at(+target.x), at(+target.y));
          await sleep(30);
        }
        await x('xdotool', 'mouseup', '1');
        await sleep(800);
      } finally {
        source.kill();
      }
      // The drop itself fires no page event unless the page accepts drops; the drag entering proves it got there.
      assert.ok((await app.exec(() => window.__e2eDrags)) > 0, 'the file was dragged over the page');
      assert.equal(await app.url(), 'appui://localhost/index.html');

      assert.deepEqual(await bridgeWorks(app), { visible: true, heard: 'pong' });
      await app.execAsync(() => window.__HOST__.event.emit('e2e-kept', 'still here'));
      await until(() => app.exec(() => window.__e2eHeard.includes('still here')), { what: 'the early listener' });
      assert.deepEqual(home.opened(), ['https://example.org/clicked?x=1'], 'only the clicked link went to the browser');
    } finally {
      await app.quit();
      home.remove();
    }
  });

  test('texts make no claim of invisibility to screen capture, which this desktop cannot give', async () => {
    const home = isolatedHome();
    const app = await launchPlaced({ home });
    try {
      const texts = await app.exec(() => ({
        flag: window.__HOST__.platform.captureExclusion,
        banner: document.body.innerText,
        placeholder: document.getElementById('text-input').placeholder,
      }));
      assert.equal(texts.flag, false);
      assert.doesNotMatch(texts.banner + texts.placeholder, /invisible|screen recording/i);
    } finally {
      await app.quit();
      home.remove();
    }
  });
});

describe('geometry', () => {
  const suite = usePlacedApp();

  test('after Reset a double click on the bar maximises, and a second one restores', async () => {
    const app = suite.app;
    await app.execAsync(() => window.__HOST__.window.getCurrentWindow().setPosition(new window.__HOST__.window.LogicalPosition(60, 200)));
    // Maximised, then Reset without a restore: the frame saved by the maximise is stale from then on.
    const screen = await screenSize();
    await app.exec(() => window.__HOST__.core.invoke('window.toggle_maximize'));
    await until(async () => (await geometry(app.window)).width === screen.width, { what: 'the first maximise' });
    await app.click('#edit-mode .btn-settings');
    await until(async () => (await geometry(app.window)).width === screen.width + 280, { what: 'the panel open' });
    await app.click('#btn-reset-position');
    const reset = { x: Math.round((screen.width - 400) / 2), y: 0, width: 400, height: 250 };
    await until(async () => JSON.stringify(await geometry(app.window)) === JSON.stringify(reset), { what: 'the reset window' });

    await doubleClick(app, '#drag-bar');
    await until(async () => (await geometry(app.window)).width === screen.width, { what: 'the maximised window' });
    assert.equal(await app.execAsync(() => window.__HOST__.core.invoke('window.is_maximized', { label: 'main' })), true);
    await sleep(800); // past the double-click time, or the next clicks count as a third and fourth
    await doubleClick(app, '#drag-bar');
    await until(async () => JSON.stringify(await geometry(app.window)) === JSON.stringify(reset), { what: 'the restored window' });
  });

  // No frame and no window manager here: the edges are the window's own. A press in the band along the border
  // resizes and never reaches the page; one just inside it does.
  test('the pointer resizes the window by its corner and edges, down to its minimum, and the page keeps its clicks', async () => {
    const app = suite.app;
    await app.execAsync(async () => {
      const h = window.__HOST__.window;
      const win = h.getCurrentWindow();
      await win.setSize(new h.LogicalSize(425, 270));
      await win.setPosition(new h.LogicalPosition(100, 100));
    });
    await until(async () => (await geometry(app.window)).x === 100, { what: 'the window in place' });
    await app.exec(() => {
      window.__e2ePresses = 0;
      document.addEventListener('mousedown', () => (window.__e2ePresses += 1), true);
    });
    const drag = async (from, by) => {
      await x('xdotool', 'mousemove', '--sync', String(from.x), String(from.y));
      await sleep(100);
      await x('xdotool', 'mousedown', '1');
      for (let i = 1; i <= 8; i++) {
        await x('xdotool', 'mousemove', String(Math.round(from.x + (by.x * i) / 8)), String(Math.round(from.y + (by.y * i) / 8)));
        await sleep(40);
      }
      await x('xdotool', 'mouseup', '1');
    };
    const cases = [
      // [what, where the press is, how far the pointer moves, the geometry after]
      ['the bottom-right corner', (g) => ({ x: g.x + g.width - 2, y: g.y + g.height - 2 }), { x: 80, y: 60 },
        (g) => ({ ...g, width: g.width + 80, height: g.height + 60 })],
      ['the right edge', (g) => ({ x: g.x + g.width - 2, y: g.y + g.height / 2 }), { x: -50, y: 30 },
        (g) => ({ ...g, width: g.width - 50 })],
      ['the bottom edge', (g) => ({ x: g.x + g.width / 2, y: g.y + g.height - 1 }), { x: 20, y: 40 },
        (g) => ({ ...g, height: g.height + 40 })],
      ['the corner, below the minimum', (g) => ({ x: g.x + g.width - 2, y: g.y + g.height - 2 }), { x: -400, y: -300 },
        (g) => ({ ...g, width: 300, height: 200 })],
    ];
    for (const [what, at, by, after] of cases) {
      const before = await geometry(app.window);
      await drag(at(before), by);
      const expected = after(before);
      await until(async () => JSON.stringify(await geometry(app.window)) === JSON.stringify(expected), {
        what: `the size after a drag of ${what}: ${JSON.stringify(expected)}`,
      });
    }
    assert.equal(await app.exec(() => window.__e2ePresses), 0, 'the page saw none of the presses on the border');
    const g = await geometry(app.window);
    await x('xdotool', 'mousemove', '--sync', String(g.x + g.width - 8), String(g.y + g.height / 2), 'click', '1');
    await until(() => app.exec(() => window.__e2ePresses === 1), { what: 'a press inside the band to reach the page' });
    assert.deepEqual(await geometry(app.window), g);
  });

  test('a size the window already has, or one below its minimum, answers at once', async () => {
    const timings = await suite.app.execAsync(async () => {
      const w = window.__HOST__.window;
      const win = w.getCurrentWindow();
      const time = async (size) => {
        const t = performance.now();
        await win.setSize(size);
        return performance.now() - t;
      };
      await win.setSize(new w.LogicalSize(300, 200));
      return [await time(new w.LogicalSize(300, 200)), await time(new w.LogicalSize(10, 10))];
    });
    // Waiting for the window instead would take the whole 400 ms limit, since nothing about it changes.
    for (const ms of timings) assert.ok(ms < 300, `answered in ${ms} ms`);
    assert.deepEqual(
      await suite.app.execAsync(() => window.__HOST__.window.getCurrentWindow().innerSize().then((s) => [s.width, s.height])),
      [300, 200],
    );
  });
});

describe('permissions', () => {
  const suite = usePlacedApp();

  // WebKit grants capture to a page under WebDriver control by itself, so the capture decisions are covered by the
  // unit tests; what reaches the host's decision here is everything else a page can ask for.
  test('the permission commands answer, the microphone opens, and other page requests are refused', async () => {
    const r = await suite.app.execAsync(async () => {
      const invoke = window.__HOST__.core.invoke;
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const audio = stream.getTracks().map((t) => t.kind);
      stream.getTracks().forEach((t) => t.stop());
      return {
        check: await invoke('permissions.check_microphone'),
        request: await invoke('permissions.request_microphone'),
        audio,
        geolocation: await new Promise((resolve) =>
          navigator.geolocation.getCurrentPosition(() => resolve('granted'), (e) => resolve(e.code), { timeout: 5000 })),
      };
    });
    assert.deepEqual(r, { check: true, request: null, audio: ['audio'], geolocation: 1 /* PERMISSION_DENIED */ });
  });
});
