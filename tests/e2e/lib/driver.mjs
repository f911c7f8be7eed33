// Starts the real app under WebKitWebDriver and talks plain WebDriver to it.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { after, before } from 'node:test';

import { findWindow, geometry, noWindow, until, x } from './x11.mjs';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const BUILD = process.env.QUOR_BUILD_DIR || path.join(ROOT, 'build');
export const AUTOMATION_BIN = path.join(BUILD, 'host/quorprompter-automation');
// The program AUTOMATION_BIN becomes when no instance runs; a copy of AUTOMATION_BIN needs it beside it.
export const AUTOMATION_HOST_BIN = path.join(BUILD, 'host/quorprompter-automation-host');
export const PRODUCT_BIN = path.join(BUILD, 'host/quorprompter');
const APP_ID = 'com.quor.quorprompter';

// A private HOME and XDG directories, so every test starts with nothing stored.
export function isolatedHome() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'quor-e2e-'));
  const env = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  // WebKit's helper processes may still be writing their caches for a moment after the app ends.
  const remove = () => {
    for (let i = 0; i < 20; i++) {
      try {
        return rmSync(home, { recursive: true, force: true });
      } catch {
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
      }
    }
  };
  return { home, env, remove };
}

export function appEnv(home) {
  const keep = ['PATH', 'DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XAUTHORITY', 'LANG', 'ASAN_OPTIONS', 'UBSAN_OPTIONS'];
  const env = Object.fromEntries(keep.filter((k) => process.env[k]).map((k) => [k, process.env[k]]));
  return { ...env, ...home.env, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

class Session {
  constructor(base, id, driver) {
    this.base = base;
    this.id = id;
    this.driver = driver;
  }

  async request(method, route, body) {
    const res = await fetch(`${this.base}/session/${this.id}${route}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`WebDriver ${method} ${route}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }

  // Runs `fn` (a function or its source) in the page with the given arguments; returns its result.
  exec(fn, ...args) {
    return this.request('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments)`, args });
  }

  // Awaits the promise that `fn` returns in the page.
  execAsync(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1)))
        .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e && e.message || e) }));`;
    return this.request('POST', '/execute/async', { script, args }).then((r) => {
      if (!r.ok) throw new Error(r.error);
      return r.value;
    });
  }

  // Same, but gives back the rejection instead of throwing it.
  settle(fn, ...args) {
    return this.execAsync(fn, ...args).then((value) => ({ ok: true, value }), (e) => ({ ok: false, error: e.message }));
  }

  url() {
    return this.request('GET', '/url');
  }

  async element(css) {
    const found = await this.request('POST', '/element', { using: 'css selector', value: css });
    return Object.values(found)[0];
  }

  // Real input through the automation: a click and typed keys, as a user would.
  async click(css) {
    await this.request('POST', `/element/${await this.element(css)}/click`, {});
  }

  async type(css, text) {
    await this.request('POST', `/element/${await this.element(css)}/value`, { text });
  }

  // Uncaught errors and unhandled rejections the page has had since launch.
  pageErrors() {
    return this.exec(() => window.__e2eErrors || []);
  }

  navigate(url) {
    return this.request('POST', '/url', { url });
  }

  // Ends the session; the driver closes the app. Waits until its window is gone.
  async quit() {
    await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' }).catch(() => {});
    // Ending the whole group also settles the X focus that the app's window held, so the next test starts clean.
    await this.driver.stop();
    await noWindow().catch(() => {});
  }
}

class Driver {
  constructor(proc, base) {
    this.proc = proc;
    this.base = base;
  }
  // The driver runs in a process group of its own with the app and WebKit's helpers: end them all.
  async stop() {
    const group = (signal) => {
      try {
        process.kill(-this.proc.pid, signal);
      } catch {}
    };
    group('SIGTERM');
    await until(async () => !(await x('pgrep', '-g', String(this.proc.pid)).catch(() => '')), {
      timeout: 5000,
      what: 'the driver and app to end',
    }).catch(() => group('SIGKILL'));
  }
}

// The app runs once per session bus: a start while an earlier instance is still ending would only hand its
// request over to it. Waits until no instance owns the application's name.
export async function noRunningInstance() {
  await until(
    async () =>
      (await x('gdbus', 'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.NameHasOwner', APP_ID)) === '(false,)',
    { timeout: 10000, what: 'the previous app instance to end' },
  );
}

// Starts WebKitWebDriver, then a session whose browser is the automation build of the app; `env` adds to its
// environment.
export async function launch({ home = isolatedHome(), args = [], timeout = 30000, binary = AUTOMATION_BIN, env = {} } = {}) {
  await noRunningInstance();
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...appEnv(home), ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const base = `http://127.0.0.1:${port}`;
  const driver = new Driver(proc, base);
  await until(() => fetch(`${base}/status`).then((r) => r.ok), { timeout: 10000, what: 'WebKitWebDriver' });
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
          timeouts: { script: timeout },
        },
      },
    }),
  });
  const json = await res.json();
  if (!res.ok) {
    await driver.stop();
    throw new Error(`new session failed: ${JSON.stringify(json.value)} ${stderr}`);
  }
  const session = new Session(base, json.value.sessionId, driver);
  session.home = home;
  await until(() => session.exec(() => document.readyState === 'complete' && !!window.__HOST__), {
    timeout: 15000,
    what: 'the document',
  });
  await session.exec(() => {
    window.__e2eErrors = [];
    window.addEventListener('error', (e) => window.__e2eErrors.push(String(e.message)));
    window.addEventListener('unhandledrejection', (e) => window.__e2eErrors.push(`unhandled rejection: ${e.reason}`));
  });
  return session;
}

// Ends the app as a user does, with the window's own close button, and starts it again on the same home: what was
// stored must come back from disk.
export async function relaunch(app) {
  await app.click('#btn-close').catch(() => {}); // the session ends with the window
  await noWindow();
  await app.quit();
  return launch({ home: app.home });
}

// Starts the product binary itself (no WebDriver): for exit status and keyboard tests.
export async function startProduct(home, args = []) {
  await noRunningInstance();
  const proc = spawn(PRODUCT_BIN, args, { env: appEnv(home), stdio: ['ignore', 'pipe', 'pipe'] });
  proc.output = '';
  proc.stdout.on('data', (d) => (proc.output += d));
  proc.stderr.on('data', (d) => (proc.output += d));
  proc.exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })));
  return proc;
}

// Launches and waits until the window has been placed at the top of the screen; `session.window` is its X id.
export async function launchPlaced(options) {
  const session = await launch(options);
  session.window = await findWindow();
  await until(async () => (await geometry(session.window)).y === 0, { what: 'the window placed at the top' });
  return session;
}

// One placed app for the tests of a suite: `ctx.app` once the suite has started.
export function usePlacedApp() {
  const ctx = {};
  before(async () => {
    ctx.app = await launchPlaced();
  });
  after(async () => {
    await ctx.app?.quit();
    ctx.app?.home.remove();
  });
  return ctx;
}
