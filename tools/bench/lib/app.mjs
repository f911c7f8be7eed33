// The contenders as the page benchmarks drive them: the real app over WebDriver and Chromium over its DevTools
// protocol, both under a compositing manager (without one the app's window is drawn opaque and WebKit paints a
// different, cheaper way than on a desktop), each with a fresh home. Both hand `fn` the same kind of handle:
// exec/execAsync run a page function with arguments, pids() lists the contender's processes.
import { spawn } from 'node:child_process';

import { isolatedHome, launch } from '../../../tests/e2e/lib/driver.mjs';
import { findWindow, sleep, until } from '../../../tests/e2e/lib/x11.mjs';
import { chromiumArgs, chromiumProfile, devToolsPort } from './chromium.mjs';
import { endGroup, processTree } from './procs.mjs';

// The switches of WebKit, Mesa's software rasteriser and the sound library given to the benchmark reach the app, so
// its renderers and buffer sizes can be compared: e.g. WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 scripts/bench
const SWITCHES = /^(WEBKIT_|LP_|GALLIUM_|PULSE_LATENCY_MSEC$)/;

function benchHome() {
  const home = isolatedHome();
  for (const [name, value] of Object.entries(process.env)) if (SWITCHES.test(name)) home.env[name] = value;
  return home;
}

let compositing = false;

export async function withCompositor(fn) {
  if (compositing) return fn();
  compositing = true;
  const compositor = spawn('xcompmgr', [], { stdio: 'ignore' });
  await sleep(300);
  try {
    return await fn();
  } finally {
    compositing = false;
    compositor.kill();
    await new Promise((resolve) => (compositor.exitCode === null ? compositor.once('exit', resolve) : resolve()));
  }
}

// `env` adds to the app's environment.
export async function withApp(fn, { env = {} } = {}) {
  return withCompositor(async () => {
    const app = await launch({ home: benchHome(), timeout: 120000, env });
    const driverPid = app.driver.proc.pid;
    // The app and WebKit's helpers, without WebKitWebDriver itself.
    app.pids = () => processTree(driverPid).filter((pid) => pid !== driverPid);
    try {
      await findWindow();
      await sleep(1000); // the compositor picks the window up
      return await fn(app);
    } finally {
      await app.quit();
      app.home.remove();
    }
  });
}

export async function withChromium(fn) {
  return withCompositor(async () => {
    const profile = chromiumProfile();
    const proc = spawn('chromium', chromiumArgs(profile.dir, ['--remote-debugging-port=0']), {
      env: { ...process.env, HOME: profile.dir },
      stdio: 'ignore',
      detached: true,
    });
    const exited = new Promise((resolve) => proc.once('exit', resolve));
    let browser;
    try {
      const port = await until(() => devToolsPort(profile.dir), { timeout: 30000, what: "Chromium's DevTools port" });
      const { chromium } = await import('playwright-core');
      browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
      const page = await until(() => browser.contexts()[0]?.pages().find((p) => p.url().startsWith('file:')), {
        timeout: 30000,
        what: "Chromium's app window",
      });
      await page.waitForLoadState('load');
      await sleep(1000);
      const run = (f, args) => page.evaluate(`(${f}).apply(null, ${JSON.stringify(args)})`);
      return await fn({
        exec: (f, ...args) => run(f, args),
        execAsync: (f, ...args) => run(f, args),
        pids: () => processTree(proc.pid),
      });
    } finally {
      await browser?.close().catch(() => {});
      await endGroup(proc.pid, exited);
      profile.remove();
    }
  });
}

// One result line on stdout; scripts/bench gathers them over rounds into one table. `peers` name the subjects of
// the same benchmark this one is compared with, round by round.
export function emit(bench, subject, metrics, peers = []) {
  console.log(JSON.stringify({ bench, subject, metrics, peers, round: Number(process.env.QUOR_BENCH_ROUND || 1) }));
}
