// Runs the interface document in headless Chromium with the real start-of-page bridge scripts and a fake host
// behind `window.webkit.messageHandlers.ipc`, so tests see exactly the calls the page would send to the app.
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO = fileURLToPath(new URL('../../', import.meta.url));
const PAGE_SCRIPTS = join(REPO, 'host', 'bridge', 'page');
const KEY_PLACEHOLDER = '__QUOR_INVOKE_KEY__';
const CAPTURE_EXCLUSION_PLACEHOLDER = '__QUOR_CAPTURE_EXCLUSION__';
const BACKDROP_BLUR_PLACEHOLDER = '__QUOR_BACKDROP_BLUR__';

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.wav': 'audio/wav',
  '.txt': 'text/plain; charset=utf-8',
};

const BLANK_PATH = '/__harness__/blank';

// Every page gets a microphone, as the app's users have one: Chromium's stand-in inputs, with access granted
// without a prompt. `audioFile` (a WAV file) is what the microphone hears; without it, Chromium's test tone.
const FAKE_MICROPHONE_ARGS = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'];

// One browser per test file; Playwright gives every launch a fresh temporary user-data directory.
export async function launchBrowser({ audioFile } = {}) {
  const audio = audioFile ? [`--use-file-for-fake-audio-capture=${audioFile}`] : [];
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_ARGS, ...FAKE_MICROPHONE_ARGS, ...audio],
  });
}

function serveDirectory(root) {
  const base = resolve(root);
  const server = createServer(async (req, res) => {
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (path === BLANK_PATH) {
      res.writeHead(200, { 'content-type': MIME['.html'] });
      res.end('<!doctype html><title>blank</title>');
      return;
    }
    const file = resolve(base, '.' + (path.endsWith('/') ? path + 'index.html' : path));
    if (file !== base && !file.startsWith(base + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!(await stat(file)).isFile()) throw new Error('not a file');
      const body = await readFile(file);
      res.writeHead(200, {
        'content-type': MIME[extname(file).toLowerCase()] || 'application/octet-stream',
        'cache-control': 'no-store',
      });
      res.end(body);
    } catch {
      res.writeHead(404, { 'content-type': MIME['.txt'] }).end('not found');
    }
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => ok(server));
  });
}

// `captureExclusion`, `backdropBlur`: write what a host that keeps the window out of screen capture, or whose
// webview draws backdrop blurs, writes; otherwise the placeholder stays, as on a host that can't.
async function pageScripts(invokeKey, { captureExclusion, backdropBlur }) {
  const read = (name) => readFile(join(PAGE_SCRIPTS, name), 'utf8');
  let [core, api, drag] = await Promise.all([read('core.js'), read('host_api.js'), read('drag_region.js')]);
  if (core.split(KEY_PLACEHOLDER).length !== 2) throw new Error(`core.js must hold ${KEY_PLACEHOLDER} exactly once`);
  for (const [placeholder, on] of [[CAPTURE_EXCLUSION_PLACEHOLDER, captureExclusion], [BACKDROP_BLUR_PLACEHOLDER, backdropBlur]]) {
    if (api.split(placeholder).length !== 2) throw new Error(`host_api.js must hold ${placeholder} exactly once`);
    if (on) api = api.replace(placeholder, 'true');
  }
  return [core.replace(KEY_PLACEHOLDER, invokeKey), api, drag];
}

// Stands in for WebKit's script message handler: postMessage returns a promise of the host's answer.
function fakeIpcScript(delayMs) {
  return `(() => {
    const install = () => {
      const ipc = { postMessage: (message) => window.__quorHarnessIpc(message) };
      window.webkit = { messageHandlers: { ipc } };
    };
    ${delayMs > 0 ? `setTimeout(install, ${Number(delayMs)});` : 'install();'}
  })();`;
}

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

function defaultMonitor() {
  const size = { width: 1920, height: 1080 };
  const position = { x: 0, y: 0 };
  return { name: 'Harness-1', size, position, workArea: { position, size }, scaleFactor: 1 };
}

// The fake host: window state in physical pixels, a listener table, and default command handlers.
function createHost(page, viewport, overrides, recordCall) {
  const host = {
    invokeKey: randomBytes(16).toString('hex'),
    win: {
      x: Math.round((1920 - viewport.width) / 2),
      y: 0,
      width: viewport.width,
      height: viewport.height,
      scaleFactor: 1,
      maximized: false,
      minimized: false,
      focused: true,
      closed: false,
      monitor: defaultMonitor(),
    },
    listeners: [],
    deepLinkUrls: null,
    permissions: {},
    commands: {},
    nextListenerId: 1,
  };

  const checkLabel = (args) => {
    if (args.label !== undefined && args.label !== 'main') throw new Error('window not found');
  };
  const toPhysical = (value, keys) => {
    const [kind] = Object.keys(value || {});
    const inner = value && value[kind];
    if ((kind !== 'Logical' && kind !== 'Physical') || !inner) throw new Error(`invalid size or position: ${JSON.stringify(value)}`);
    const scale = kind === 'Logical' ? host.win.scaleFactor : 1;
    return Object.fromEntries(keys.map((k) => [k, Math.round(inner[k] * scale)]));
  };
  const win = (fn) => (args) => {
    checkLabel(args);
    return fn(args);
  };
  const size = () => ({ width: host.win.width, height: host.win.height });
  const position = () => ({ x: host.win.x, y: host.win.y });

  const defaults = {
    'window.close': win(() => ((host.win.closed = true), null)),
    'window.minimize': win(() => ((host.win.minimized = true), null)),
    'window.set_focus': win(() => ((host.win.focused = true), (host.win.minimized = false), null)),
    'window.set_size': win(async (args) => {
      Object.assign(host.win, toPhysical(args.value, ['width', 'height']));
      const scale = host.win.scaleFactor;
      const logical = { width: Math.round(host.win.width / scale), height: Math.round(host.win.height / scale) };
      if (logical.width > 0 && logical.height > 0) await page.setViewportSize(logical).catch(() => {});
      return null;
    }),
    'window.set_position': win((args) => (Object.assign(host.win, toPhysical(args.value, ['x', 'y'])), null)),
    'window.inner_size': win(size),
    'window.outer_size': win(size),
    'window.inner_position': win(position),
    'window.outer_position': win(position),
    'window.scale_factor': win(() => host.win.scaleFactor),
    'window.is_maximized': win(() => host.win.maximized),
    'window.is_minimized': win(() => host.win.minimized),
    'window.is_focused': win(() => host.win.focused),
    'window.current_monitor': win(() => host.win.monitor),
    'window.start_dragging': win(() => null),
    'window.toggle_maximize': win(() => ((host.win.maximized = !host.win.maximized), null)),
    'window.set_theme': win((args) => ((host.win.theme = args.value), null)),
    'event.listen': (args) => {
      const id = host.nextListenerId++;
      host.listeners.push({ event: args.event, target: args.target, handler: args.handler, id });
      return id;
    },
    'event.unlisten': (args) => {
      host.listeners = host.listeners.filter((l) => !(l.event === args.event && l.id === args.eventId));
      return null;
    },
    'event.emit': async (args) => (await host.emit(args.event, args.payload), null),
    'event.emit_to': async (args) => (await host.emit(args.event, args.payload), null),
    'deep_link.get_current': () => host.deepLinkUrls,
    'updater.check': () => null,
    'updater.download_and_install': () => null,
    'resources.close': () => null,
    // An X11 session where every shortcut can be grabbed; `host.shortcutBindings` holds the last bindings asked for.
    // A test presses one with host.emit('shortcuts://pressed', { action }).
    'shortcuts.configure': (args) => {
      host.shortcutBindings = args.bindings;
      const bindings = Object.fromEntries(
        Object.entries(args.bindings).map(([action, accelerator]) => [action, { accelerator, grabbed: accelerator !== '', error: null }]),
      );
      return { available: true, reason: null, bindings };
    },
  };
  for (const resource of ['microphone', 'camera', 'accessibility', 'screen_recording', 'input_monitoring', 'full_disk_access']) {
    defaults[`permissions.check_${resource}`] = () => host.permissions[resource] ?? true;
    defaults[`permissions.request_${resource}`] = () => null;
  }
  Object.assign(host.commands, defaults, overrides);

  // What the real host does by evaluating script in the page.
  host.runCallback = (id, data) =>
    page.evaluate(([i, d]) => window.__HOST_INTERNALS__.runCallback(i, d), [id, data]);

  host.emit = async (event, payload) => {
    const targets = host.listeners.filter((l) => l.event === event);
    for (const l of targets) await host.runCallback(l.handler, { event, id: l.id, payload });
    return targets.length;
  };

  // A channel argument ("__CHANNEL__:<id>") as the host sees it: numbered messages, then the end notice.
  host.channel = (arg) => {
    const match = /^__CHANNEL__:(\d+)$/.exec(String(arg));
    if (!match) throw new Error(`not a channel: ${arg}`);
    const id = Number(match[1]);
    let index = 0;
    return {
      id,
      send: (message) => host.runCallback(id, { index: index++, message }),
      // Many messages in one round trip, as a fast download sends them.
      sendAll: (messages) => {
        const batch = messages.map((message) => ({ index: index++, message }));
        return page.evaluate(([i, list]) => {
          for (const data of list) window.__HOST_INTERNALS__.runCallback(i, data);
        }, [id, batch]);
      },
      end: () => host.runCallback(id, { index, end: true }),
    };
  };

  host.handle = async (message) => {
    if (!message || message.invokeKey !== host.invokeKey) {
      return { ok: false, payload: 'Invalid invoke key' };
    }
    // Calls sent together: each answered through its own callbacks when done.
    if (Array.isArray(message.batch)) {
      for (const call of message.batch) {
        if (call?.invokeKey !== host.invokeKey) continue;
        host.handle(call)
          .then((answer) => host.runCallback(answer.ok ? call.callback : call.error, answer.payload))
          .catch(() => {}); // the page closed before the answer: nobody waits for it
      }
      return { ok: true, payload: null };
    }
    recordCall(message);
    const handler = host.commands[message.cmd];
    if (!handler) return { ok: false, payload: `Command ${message.cmd} not found` };
    try {
      const result = await handler(message.payload ?? {}, host, message);
      return { ok: true, payload: result === undefined ? null : result };
    } catch (err) {
      return { ok: false, payload: errorText(err) };
    }
  };

  return host;
}

export async function openApp(browser, {
  commands = {},
  storage = {},
  viewport = { width: 425, height: 270 },
  colorScheme = 'dark',
  clock = false,
  transportDelayMs = 0,
  captureExclusion = false,
  // Chromium draws backdrop blurs, as the host says WebKit does on a GPU.
  backdropBlur = true,
  path = '/index.html',
  root = join(REPO, 'src'),
  // Answers the requests for the font files in its own way (route) => …; by default they are served at once.
  fontFiles = null,
} = {}) {
  const server = await serveDirectory(root);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const context = await browser.newContext({ viewport, colorScheme, serviceWorkers: 'block' });
  const page = await context.newPage();

  const calls = [];
  const errors = [];
  const warnings = [];
  const logs = [];
  const waiters = [];
  const recordCall = (message) => {
    const call = { cmd: message.cmd, args: message.payload };
    if (message.raw) call.raw = true;
    calls.push(call);
    for (const w of waiters.slice()) {
      if (w.match(call)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(call);
      }
    }
  };
  const host = createHost(page, viewport, commands, recordCall);

  page.on('console', (msg) => {
    const entry = { type: msg.type(), text: msg.text() };
    logs.push(entry);
    if (entry.type === 'error') errors.push(entry.text);
    if (entry.type === 'warning') warnings.push(entry.text);
  });
  page.on('pageerror', (err) => errors.push(err.message));

  // Nothing leaves the machine: the network is unreachable for the page, as it is for an offline user.
  await context.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort('internetdisconnected'));
  if (fontFiles) await context.route((url) => url.hostname === '127.0.0.1' && url.pathname.endsWith('.woff2'), fontFiles);
  await page.exposeBinding('__quorHarnessIpc', (_source, message) => host.handle(message));
  if (clock) await page.clock.install();
  await page.addInitScript({ content: fakeIpcScript(transportDelayMs) });
  for (const content of await pageScripts(host.invokeKey, { captureExclusion, backdropBlur })) await page.addInitScript({ content });

  const entries = Object.entries(storage).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]);
  if (entries.length) {
    await page.goto(origin + BLANK_PATH);
    await page.evaluate((list) => {
      for (const [k, v] of list) localStorage.setItem(k, v);
    }, entries);
    calls.length = 0;
  }
  await page.goto(origin + path);

  // Resolves with the first call (already made or still to come) whose command is `cmd` and that `match` accepts.
  const waitForCall = (cmd, { match = () => true, timeout = 5000 } = {}) => {
    const test = (call) => call.cmd === cmd && match(call);
    const found = calls.find(test);
    if (found) return Promise.resolve(found);
    return new Promise((ok, fail) => {
      const waiter = { match: test, resolve: (call) => (clearTimeout(timer), ok(call)) };
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(waiter), 1);
        fail(new Error(`no ${cmd} call within ${timeout} ms; calls: ${calls.map((c) => c.cmd).join(', ')}`));
      }, timeout);
      waiters.push(waiter);
    });
  };

  const close = async () => {
    await context.close().catch(() => {});
    await new Promise((ok) => {
      server.close(ok);
      server.closeAllConnections();
    });
  };

  return {
    page,
    context,
    host,
    calls,
    errors,
    warnings,
    logs,
    origin,
    emit: host.emit,
    waitForCall,
    close,
  };
}
