// The host bridge in the real app: commands, capability, events, invoke key, window operations and drag regions.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { isolatedHome, launch, startProduct, usePlacedApp } from './lib/driver.mjs';
import { findWindow, geometry, screenSize, sleep, until, x } from './lib/x11.mjs';

describe('bridge in the real app', () => {
  const suite = usePlacedApp();

  const invoke = (cmd, args) => suite.app.settle((c, a) => window.__HOST__.core.invoke(c, a), cmd, args ?? {});

  test('answers and rejections as the page sees them', async () => {
    assert.deepEqual(await suite.app.settle(() => window.__HOST__.window.getCurrentWindow().setFocus()), { ok: true, value: null });
    assert.deepEqual(await invoke('window.set_always_on_bottom', { label: 'main', value: true }), {
      ok: false,
      error: 'Command window.set_always_on_bottom not allowed by ACL',
    });
    assert.deepEqual(await invoke('tray.new', {}), { ok: false, error: 'Command tray.new not found' });
    assert.deepEqual(await invoke('window.set_focus', { label: 'other' }), { ok: false, error: 'window not found' });
    assert.deepEqual(await invoke('window.set_focus', {}), {
      ok: false,
      error: 'invalid args `label` for command `set_focus`: command set_focus missing required key label',
    });
    assert.deepEqual(await invoke('resources.close', { rid: 7 }), { ok: false, error: 'The resource id 7 is invalid.' });
  });

  test('a host emission reaches the listener with the id listen returned', async () => {
    const got = await suite.app.execAsync(async () => {
      const internals = window.__HOST_INTERNALS__;
      let resolve;
      const delivered = new Promise((r) => (resolve = r));
      const handler = internals.transformCallback((event) => resolve(event));
      const id = await internals.invoke('event.listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler });
      await internals.invoke('event.emit', { event: 'deep-link://new-url', payload: ['quorprompter://open?text=Hi'] });
      return { id, event: await delivered };
    });
    assert.equal(typeof got.id, 'number');
    assert.deepEqual(got.event, { event: 'deep-link://new-url', id: got.id, payload: ['quorprompter://open?text=Hi'] });
  });

  test('a call with a wrong invoke key never reaches a command', async () => {
    const before = await geometry(suite.app.window);
    const answer = await suite.app.execAsync(() =>
      window.webkit.messageHandlers.ipc.postMessage({
        cmd: 'window.set_position',
        callback: 1,
        error: 2,
        payload: { label: 'main', value: { Logical: { x: 3, y: 300 } } },
        options: null,
        invokeKey: 'not-the-key',
      }),
    );
    assert.deepEqual(answer, { ok: false, payload: 'invalid invoke key' });
    await sleep(200);
    assert.deepEqual(await geometry(suite.app.window), before);
  });

  test('a reload while calls are running loses nothing but those answers', async () => {
    // Below the minimum size the window never reaches the asked size, so the call runs for a while.
    await suite.app.exec(() => {
      window.__HOST__.window.getCurrentWindow().setSize(new window.__HOST__.window.LogicalSize(100, 100));
      for (let i = 0; i < 50; i++) window.__HOST__.core.invoke('window.is_visible', { label: 'main' });
      location.reload();
      return true;
    });
    await until(() => suite.app.exec(() => document.readyState === 'complete' && !!window.__HOST__), { what: 'the reloaded page' });
    assert.deepEqual(await invoke('window.is_visible', { label: 'main' }), { ok: true, value: true });
    await suite.app.execAsync(() =>
      window.__HOST__.window.getCurrentWindow().setSize(new window.__HOST__.window.LogicalSize(425, 270)),
    );
  });

  test('size, position, scale factor and monitor agree with X11', async () => {
    const r = await suite.app.execAsync(async () => {
      const { getCurrentWindow, LogicalSize, LogicalPosition, currentMonitor } = window.__HOST__.window;
      const w = getCurrentWindow();
      await w.setSize(new LogicalSize(500, 300));
      const size = await w.innerSize();
      const scale = await w.scaleFactor();
      await w.setPosition(new LogicalPosition(120, 80));
      const monitor = await currentMonitor();
      return { size: { width: size.width, height: size.height }, scale, monitor: JSON.parse(JSON.stringify(monitor)) };
    });
    assert.equal(r.scale, 1);
    assert.deepEqual(r.size, { width: 500 * r.scale, height: 300 * r.scale });
    assert.deepEqual(await geometry(suite.app.window), { x: 120, y: 80, width: 500, height: 300 });
    const screen = await screenSize();
    assert.deepEqual(r.monitor.size, screen);
    assert.deepEqual(r.monitor.position, { x: 0, y: 0 });
    assert.equal(r.monitor.scaleFactor, 1);
    assert.deepEqual(r.monitor.workArea.size, screen);
  });

  test('10,000 concurrent calls are each answered once', async () => {
    const r = await suite.app.execAsync(async () => {
      const invoke = window.__HOST__.core.invoke;
      const single = [];
      for (let i = 0; i < 50; i++) {
        const t = performance.now();
        await invoke('window.is_visible', { label: 'main' });
        single.push(performance.now() - t);
      }
      single.sort((a, b) => a - b);
      let answered = 0;
      const t0 = performance.now();
      const results = await Promise.all(
        Array.from({ length: 10000 }, (_, i) =>
          invoke(i % 2 ? 'window.is_visible' : 'event.unlisten', i % 2 ? { label: 'main' } : { event: 'x', eventId: i }).then(
            (v) => (answered++, v),
          ),
        ),
      );
      return { answered, results: results.length, total: performance.now() - t0, median: single[25] };
    });
    assert.equal(r.answered, 10000);
    assert.equal(r.results, 10000);
    console.log(`10,000 concurrent calls: ${r.total.toFixed(0)} ms in all; single call median ${r.median.toFixed(2)} ms`);
  });
});

// Real pointer input goes to the product build: a webview under WebDriver hands real input to the page late.
describe('drag regions', () => {
  let points;
  let home;
  let proc;
  let win;
  before(async () => {
    // Where the elements are, read from the same document in a WebDriver session.
    const probe = await launch();
    try {
      points = await probe.exec(() => {
        const free = (el) => {
          const r = el.getBoundingClientRect();
          // From the middle outwards: a free spot well inside the element.
          for (let d = 0; d < r.width / 2; d += 4) {
            for (const x of [r.left + r.width / 2 + d, r.left + r.width / 2 - d]) {
              const p = { x: Math.round(x), y: Math.round(r.top + r.height / 2) };
              if (document.elementFromPoint(p.x, p.y) === el) return p;
            }
          }
          return null;
        };
        return { bar: free(document.getElementById('drag-bar')), button: free(document.getElementById('btn-minimize')) };
      });
    } finally {
      await probe.quit();
      probe.home.remove();
    }
    assert.ok(points.bar && points.button, JSON.stringify(points));
    home = isolatedHome();
    proc = await startProduct(home);
    win = await findWindow({ pid: proc.pid });
    await until(async () => (await geometry(win)).y === 0, { what: 'the window placed at the top' });
  });
  after(async () => {
    proc?.kill('SIGTERM');
    await proc?.exited;
    home?.remove();
  });

  const onScreen = async (p) => {
    const g = await geometry(win);
    return { x: g.x + p.x, y: g.y + p.y };
  };

  async function pressAndMove(point, dx, dy) {
    await x('xdotool', 'mousemove', '--sync', point.x, point.y);
    await x('xdotool', 'mousedown', '1');
    await sleep(150);
    for (let i = 1; i <= 5; i++) {
      await x('xdotool', 'mousemove', '--sync', point.x + (dx * i) / 5, point.y + (dy * i) / 5);
      await sleep(30);
    }
    await sleep(150);
    await x('xdotool', 'mouseup', '1');
    await sleep(200);
  }

  test('pressing and moving on the drag bar moves the window; on a window button it does not', async () => {
    const start = await geometry(win);
    // Nothing tells when the page's scripts are ready here: try again while the window has not moved.
    let moved;
    for (let attempt = 0; attempt < 5 && !moved; attempt++) {
      await pressAndMove(await onScreen(points.bar), 60, 40);
      moved = await until(async () => {
        const g = await geometry(win);
        return g.x !== start.x ? g : null;
      }, { timeout: 1000, what: 'the window to follow the pointer' }).catch(() => null);
    }
    assert.deepEqual(moved, { ...start, x: start.x + 60, y: start.y + 40 });

    await pressAndMove(await onScreen(points.button), 60, 40);
    assert.deepEqual(await geometry(win), moved);
  });

  test('a double click on the drag bar maximises, a second one restores', async () => {
    const start = await geometry(win);
    const screen = await screenSize();
    const doubleClick = async () => {
      const p = await onScreen(points.bar);
      await x('xdotool', 'mousemove', '--sync', p.x, p.y);
      await x('xdotool', 'click', '--repeat', '2', '--delay', '80', '1');
    };
    await doubleClick();
    await until(async () => (await geometry(win)).width === screen.width, { timeout: 10000, what: 'maximised' });
    assert.deepEqual(await geometry(win), { x: 0, y: 0, ...screen });
    await sleep(800);  // past the double-click time, or the next clicks count as a third and fourth
    // A click held a moment without moving (the page asks for a move while the button is down) moves nothing: the
    // frame to restore stays.
    await x('xdotool', 'mousedown', '1');  // where the double click left the pointer
    await sleep(400);
    await x('xdotool', 'mouseup', '1');
    await sleep(800);
    assert.deepEqual(await geometry(win), { x: 0, y: 0, ...screen });
    await doubleClick();
    await until(async () => (await geometry(win)).width === start.width, { timeout: 10000, what: 'restored' });
    assert.deepEqual(await geometry(win), start);
  });
});
