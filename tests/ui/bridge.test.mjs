// The start-of-page bridge scripts against the fake host, on a small fixture page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openApp } from './harness.mjs';

const FIXTURES = fileURLToPath(new URL('../fixtures/ui/', import.meta.url));

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

// Commands of the fixture page and of the tests themselves.
const TEST_COMMANDS = {
  'test.early': (args) => args.n * 10,
  'test.sync': () => null,
  'test.args': () => null,
  'test.raw': () => null,
};

const open = ({ commands, ...options } = {}) =>
  openApp(browser, { root: FIXTURES, path: '/bridge.html', commands: { ...TEST_COMMANDS, ...commands }, ...options });

// Every call the page made before this one has reached the host once this resolves.
const settle = (page) => page.evaluate(() => __HOST__.core.invoke('test.sync'));

test('calls made before the transport exists are delivered once it does, in order, once each', async () => {
  const app = await open({ transportDelayMs: 200 });
  try {
    assert.equal(await app.page.evaluate(() => window.transportAtStart), false);
    assert.deepEqual(await app.page.evaluate(() => Promise.all(window.earlyAnswers)), [10, 20, 30]);
    await settle(app.page);
    assert.deepEqual(
      app.calls.filter((c) => c.cmd === 'test.early').map((c) => c.args),
      [{ n: 1 }, { n: 2 }, { n: 3 }]
    );
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a call is answered once: its rejection carries the failure text, a late second answer only warns', async () => {
  const app = await open({
    commands: { 'test.fail': () => { throw new Error('window not found'); } },
  });
  try {
    assert.equal(
      await app.page.evaluate(() => __HOST__.core.invoke('test.fail').then(() => 'resolved', (e) => e)),
      'window not found'
    );

    // The transport failing outright rejects with its message, whether it throws or rejects.
    const outcomes = await app.page.evaluate(async () => {
      const ipc = window.webkit.messageHandlers.ipc;
      const results = [];
      const attempt = async (postMessage) => {
        window.webkit.messageHandlers.ipc = { postMessage };
        results.push(await __HOST__.core.invoke('test.any').then(() => 'resolved', (e) => e));
      };
      await attempt(() => Promise.reject(new Error('handler gone')));
      await attempt(() => { throw new Error('cannot post'); });

      // Answer once, then replay both callbacks as a confused host would.
      const sent = [];
      window.webkit.messageHandlers.ipc = { postMessage: (m) => (sent.push(m), Promise.resolve({ ok: true, payload: 'first' })) };
      results.push(await __HOST__.core.invoke('test.any'));
      __HOST_INTERNALS__.runCallback(sent[0].callback, 'second');
      __HOST_INTERNALS__.runCallback(sent[0].error, 'third');
      window.webkit.messageHandlers.ipc = ipc;
      return results;
    });
    assert.deepEqual(outcomes, ['handler gone', 'cannot post', 'first']);
    assert.equal(app.warnings.filter((w) => w.includes('No callback with id')).length, 2);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('calls made after the first in a task travel as one message, each answered on its own; a refused message fails them all', async () => {
  const app = await open({
    commands: { 'test.fail': () => { throw new Error('window not found'); } },
  });
  try {
    // Through the fake host: results and failures reach the right calls.
    const answers = await app.page.evaluate(() => Promise.all([
      __HOST__.core.invoke('test.early', { n: 1 }),
      __HOST__.core.invoke('test.fail').catch((e) => `rejected: ${e}`),
      __HOST__.core.invoke('test.early', { n: 2 }),
    ]));
    assert.deepEqual(answers, [10, 'rejected: window not found', 20]);
    assert.deepEqual(app.calls.slice(-3).map((c) => c.cmd), ['test.early', 'test.fail', 'test.early']);

    const sent = await app.page.evaluate(async () => {
      const ipc = window.webkit.messageHandlers.ipc;
      const messages = [];
      window.webkit.messageHandlers.ipc = { postMessage: (m) => (messages.push(m), Promise.resolve({ ok: false, payload: 'invalid invoke key' })) };
      const together = ['test.a', 'test.b', 'test.c'].map((cmd) => __HOST__.core.invoke(cmd).catch((e) => e));
      const results = await Promise.all(together);
      // A call alone in its task goes as it is, and its answer comes with the message's.
      window.webkit.messageHandlers.ipc = { postMessage: (m) => (messages.push(m), Promise.resolve({ ok: true, payload: 'alone' })) };
      results.push(await __HOST__.core.invoke('test.d'));
      window.webkit.messageHandlers.ipc = ipc;
      return { results, shapes: messages.map((m) => (m.batch ? m.batch.map((c) => c.cmd) : m.cmd)), keys: messages.map((m) => typeof m.invokeKey) };
    });
    // The first call of a task goes at once; the others follow together at the end of the task.
    assert.deepEqual(sent, {
      results: ['invalid invoke key', 'invalid invoke key', 'invalid invoke key', 'alone'],
      shapes: ['test.a', ['test.b', 'test.c'], 'test.d'],
      keys: ['string', 'string', 'string'],
    });
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('the internals cannot be replaced by the document', async () => {
  const app = await open();
  try {
    const survived = await app.page.evaluate(() => {
      const before = window.__HOST_INTERNALS__;
      window.__HOST_INTERNALS__ = null;
      try { before.invoke = null; } catch { /* frozen */ }
      return window.__HOST_INTERNALS__ === before && typeof before.invoke === 'function';
    });
    assert.equal(survived, true);
  } finally {
    await app.close();
  }
});

test('arguments are serialised for the host', async () => {
  const app = await open();
  try {
    const channelId = await app.page.evaluate(async () => {
      const { core, window: w } = __HOST__;
      const channel = new core.Channel();
      const cases = [
        undefined,
        { map: new Map([['a', 1], ['nested', new Map([['b', [true, null]]])]]) },
        { bytes: new Uint8Array([0, 127, 255]), slice: new Uint8Array([1, 2, 3, 4]).subarray(1, 3) },
        { buffer: new Uint8Array([7, 8]).buffer },
        { value: new w.LogicalSize(500, 300.5) },
        { value: new w.LogicalPosition(-10, 20.25) },
        { value: new w.PhysicalSize(1000, 600) },
        { value: new w.PhysicalPosition(3, 4) },
        { onEvent: channel },
        { skipped: undefined, when: new Date(Date.UTC(2024, 4, 1)) },
      ];
      for (const args of cases) await core.invoke('test.args', args);
      for (const raw of [new Uint8Array([1, 2, 3]), new Uint16Array([258]).buffer, [4, 5]]) {
        await core.invoke('test.raw', raw);
      }
      return channel.id;
    });
    assert.deepEqual(app.calls.filter((c) => c.cmd === 'test.args').map((c) => c.args), [
      {},
      { map: { a: 1, nested: { b: [true, null] } } },
      { bytes: [0, 127, 255], slice: [2, 3] },
      { buffer: [7, 8] },
      { value: { Logical: { width: 500, height: 300.5 } } },
      { value: { Logical: { x: -10, y: 20.25 } } },
      { value: { Physical: { width: 1000, height: 600 } } },
      { value: { Physical: { x: 3, y: 4 } } },
      { onEvent: `__CHANNEL__:${channelId}` },
      { when: '2024-05-01T00:00:00.000Z' },
    ]);
    assert.deepEqual(app.calls.filter((c) => c.cmd === 'test.raw'), [
      { cmd: 'test.raw', args: [1, 2, 3], raw: true },
      { cmd: 'test.raw', args: [2, 1], raw: true },
      { cmd: 'test.raw', args: [4, 5], raw: true },
    ]);
  } finally {
    await app.close();
  }
});

test('channel messages reach the receiver once each, in order, and the channel closes at its end', async () => {
  // Arrival orders of three messages and the end notice (index 3), with how many messages the receiver
  // holds after each arrival.
  const orders = [
    [[0, 1, 2, 'end'], [1, 2, 3, 3]],
    [[2, 0, 'end', 1], [0, 1, 1, 3]],
    [['end', 2, 1, 0], [0, 0, 0, 3]],
    [[1, 1, 0, 0, 2, 'end'], [0, 0, 2, 2, 3, 3]],
  ];
  const app = await open();
  try {
    for (const [order, counts] of orders) {
      const id = await app.page.evaluate(() => {
        window.received = [];
        return new __HOST__.core.Channel((m) => window.received.push(m)).id;
      });
      const seen = [];
      for (const step of order) {
        await app.host.runCallback(id, step === 'end' ? { index: 3, end: true } : { index: step, message: `m${step}` });
        seen.push(await app.page.evaluate(() => window.received.length));
      }
      assert.deepEqual(seen, counts, `order ${order}`);
      assert.deepEqual(await app.page.evaluate(() => window.received), ['m0', 'm1', 'm2'], `order ${order}`);

      const warningsBefore = app.warnings.length;
      await app.host.runCallback(id, { index: 3, message: 'late' });
      assert.deepEqual(await app.page.evaluate(() => window.received), ['m0', 'm1', 'm2']);
      assert.equal(app.warnings.length, warningsBefore + 1, `order ${order}: callback still registered`);
      assert.match(app.warnings.at(-1), new RegExp(`No callback with id ${id}\\b`));
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('listen, emit and unlisten', async () => {
  const app = await open();
  try {
    await app.page.evaluate(async () => {
      window.got = [];
      window.urls = [];
      window.unlisten = await __HOST__.event.listen('deep-link://new-url', (e) => window.got.push(e));
      window.stopUrls = await __HOST__.deepLink.onOpenUrl((urls) => window.urls.push(urls));
    });
    const listen = app.calls.filter((c) => c.cmd === 'event.listen');
    assert.deepEqual(listen.map((c) => [c.args.event, c.args.target]), [
      ['deep-link://new-url', { kind: 'Any' }],
      ['deep-link://new-url', { kind: 'Any' }],
    ]);
    const [first] = app.host.listeners;

    assert.equal(await app.emit('deep-link://new-url', ['quorprompter://open?text=Hi']), 2);
    assert.deepEqual(await app.page.evaluate(() => window.got), [
      { event: 'deep-link://new-url', id: first.id, payload: ['quorprompter://open?text=Hi'] },
    ]);
    assert.deepEqual(await app.page.evaluate(() => window.urls), [['quorprompter://open?text=Hi']]);

    await app.page.evaluate(() => window.unlisten());
    assert.deepEqual(app.calls.at(-1), { cmd: 'event.unlisten', args: { event: 'deep-link://new-url', eventId: first.id } });
    assert.equal(app.host.listeners.length, 1);

    // Even if the host still delivered to the dropped handler, the page ignores it.
    await app.host.runCallback(first.handler, { event: 'deep-link://new-url', id: first.id, payload: ['late'] });
    await app.emit('deep-link://new-url', ['second']);
    assert.equal(await app.page.evaluate(() => window.got.length), 1);
    assert.deepEqual(await app.page.evaluate(() => window.urls), [['quorprompter://open?text=Hi'], ['second']]);

    // emit goes through the host back to this page's listeners.
    await app.page.evaluate(() => __HOST__.event.emit('deep-link://new-url', ['third']));
    assert.deepEqual(app.calls.at(-1), { cmd: 'event.emit', args: { event: 'deep-link://new-url', payload: ['third'] } });
    assert.equal(await app.page.evaluate(() => window.urls.length), 3);

    // once: the first emission only, then the host forgets the listener.
    await app.page.evaluate(async () => {
      window.onceGot = [];
      await __HOST__.event.once('app://ping', (e) => window.onceGot.push(e.payload));
    });
    await app.emit('app://ping', 1);
    await settle(app.page);
    await app.emit('app://ping', 2);
    assert.deepEqual(await app.page.evaluate(() => window.onceGot), [1]);
    assert.equal(app.host.listeners.filter((l) => l.event === 'app://ping').length, 0);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('window object sends its label and wraps physical answers', async () => {
  const app = await open();
  app.host.win.scaleFactor = 2;
  app.host.win.monitor.scaleFactor = 2;
  try {
    const answers = await app.page.evaluate(async () => {
      const { getCurrentWindow, currentMonitor, LogicalSize, LogicalPosition, PhysicalSize } = __HOST__.window;
      const win = getCurrentWindow();
      await win.setSize(new LogicalSize(500, 300));
      await win.setPosition(new LogicalPosition(10, 0));
      const inner = await win.innerSize();
      const monitor = await currentMonitor();
      return {
        label: win.label,
        innerIsPhysical: inner instanceof PhysicalSize,
        logical: inner.toLogical(await win.scaleFactor()),
        workArea: monitor.workArea.size.toLogical(monitor.scaleFactor),
        position: (await win.outerPosition()).toLogical(2),
      };
    });
    assert.deepEqual(answers, {
      label: 'main',
      innerIsPhysical: true,
      logical: { width: 500, height: 300 },
      workArea: { width: 960, height: 540 },
      position: { x: 10, y: 0 },
    });
    assert.deepEqual(app.calls.filter((c) => c.cmd.startsWith('window.')).slice(0, 2), [
      { cmd: 'window.set_size', args: { label: 'main', value: { Logical: { width: 500, height: 300 } } } },
      { cmd: 'window.set_position', args: { label: 'main', value: { Logical: { x: 10, y: 0 } } } },
    ]);
    assert.deepEqual(app.calls.find((c) => c.cmd === 'window.current_monitor').args, {});
  } finally {
    await app.close();
  }
});

test('update object: check headers, download with progress, install and close', async () => {
  const info = { rid: 41, currentVersion: '0.2.0', version: '1.4.0', date: '2024-05-01T10:00:00Z', body: 'notes', rawJson: { version: 'v1.4.0' } };
  const app = await open({
    commands: {
      'updater.check': () => info,
      'updater.download': async (args, host) => {
        const channel = host.channel(args.onEvent);
        await channel.send({ event: 'Started', data: { contentLength: 4 } });
        await channel.send({ event: 'Progress', data: { chunkLength: 4 } });
        await channel.send({ event: 'Finished' });
        await channel.end();
        return 77;
      },
      'updater.install': () => null,
    },
  });
  try {
    const result = await app.page.evaluate(async () => {
      const headerForms = [
        new Headers([['X-A', '1']]),
        [['x-a', '1'], ['x-a', '2']],
        new Map([['x-a', 1]]),
        { 'x-a': '1' },
      ];
      for (const headers of headerForms) await __HOST__.updater.check({ headers, timeout: 5 });
      const update = await __HOST__.updater.check();
      const early = await update.install().then(() => 'installed', (e) => e);
      const events = [];
      await update.download((e) => events.push(e.event));
      await update.install();
      await update.close();
      // A downloaded archive that was never installed is released with the update.
      const second = await __HOST__.updater.check();
      await second.download(undefined, { headers: { a: 'b' }, timeout: 9 });
      await second.close();
      const { available, currentVersion, version, date, body, rawJson, rid } = update;
      return { early, events, fields: { available, currentVersion, version, date, body, rawJson, rid } };
    });
    assert.deepEqual(app.calls.filter((c) => c.cmd === 'updater.check').map((c) => c.args), [
      { headers: [['x-a', '1']], timeout: 5 },
      { headers: [['x-a', '1'], ['x-a', '2']], timeout: 5 },
      { headers: [['x-a', '1']], timeout: 5 },
      { headers: [['x-a', '1']], timeout: 5 },
      {},
      {},
    ]);
    assert.equal(typeof result.early, 'string');
    assert.deepEqual(result.events, ['Started', 'Progress', 'Finished']);
    assert.deepEqual(result.fields, { available: true, ...info });
    const hostCalls = app.calls.filter((c) => !c.cmd.startsWith('test.'));
    const channels = hostCalls.filter((c) => c.cmd === 'updater.download').map((c) => c.args.onEvent);
    for (const channel of channels) assert.match(channel, /^__CHANNEL__:\d+$/);
    assert.deepEqual(hostCalls.slice(4).map((c) => [c.cmd, c.args]), [
      ['updater.check', {}],
      ['updater.download', { onEvent: channels[0], rid: 41 }],
      ['updater.install', { updateRid: 41, bytesRid: 77 }],
      ['resources.close', { rid: 41 }],
      ['updater.check', {}],
      ['updater.download', { onEvent: channels[1], rid: 41, headers: [['a', 'b']], timeout: 9 }],
      ['resources.close', { rid: 77 }],
      ['resources.close', { rid: 41 }],
    ]);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('drag regions move and maximise the window', async () => {
  const app = await open();
  const { page } = app;
  const centre = async (selector) => {
    const box = await page.locator(selector).boundingBox();
    return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
  };
  const press = async (selector, { button = 'left' } = {}) => {
    const [x, y] = await centre(selector);
    await page.mouse.move(x, y);
    await page.mouse.down({ button });
    await page.mouse.up({ button });
  };
  const doubleClick = async (selector, { moveBy = 0 } = {}) => {
    const [x, y] = await centre(selector);
    await page.mouse.move(x, y);
    await page.mouse.down({ clickCount: 1 });
    await page.mouse.up({ clickCount: 1 });
    await page.mouse.down({ clickCount: 2 });
    if (moveBy) await page.mouse.move(x + moveBy, y);
    await page.mouse.up({ clickCount: 2 });
  };
  const cases = [
    ['press on the region', () => press('#bar'), ['window.start_dragging'], 0],
    ['press on an empty attribute value', () => press('#empty'), ['window.start_dragging'], 0],
    ['press on a child without the attribute', () => press('#bar-button'), [], 1],
    ['press on data-drag-region="false"', () => press('#off'), [], 1],
    ['secondary button', () => press('#bar', { button: 'right' }), [], 1],
    ['double click in place', () => doubleClick('#bar'), ['window.start_dragging', 'window.toggle_maximize'], 1],
    ['double click that moves', () => doubleClick('#bar', { moveBy: 5 }), ['window.start_dragging'], 1],
    ['double click on a child', () => doubleClick('#bar-button'), [], 2],
  ];
  try {
    for (const [name, act, expectedCmds, documentSees] of cases) {
      app.calls.length = 0;
      const before = await page.evaluate(() => window.documentMousedowns);
      await act();
      await settle(page);
      assert.deepEqual(app.calls.map((c) => c.cmd).filter((c) => c !== 'test.sync'), expectedCmds, name);
      for (const call of app.calls.filter((c) => c.cmd.startsWith('window.'))) assert.deepEqual(call.args, {}, name);
      assert.equal(await page.evaluate(() => window.documentMousedowns) - before, documentSees, name);
    }
    assert.equal(app.host.win.maximized, true);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
