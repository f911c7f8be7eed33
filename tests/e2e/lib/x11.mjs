// Window facts straight from the X server, so the tests see what a window manager or user would.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

export async function x(cmd, ...args) {
  const { stdout } = await run(cmd, args, { env: process.env, timeout: 15000 });
  return stdout.trim();
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it returns a truthy value or the time is up.
export async function until(probe, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

export async function screenSize() {
  const info = await x('xwininfo', '-root');
  return { width: +/Width: (\d+)/.exec(info)[1], height: +/Height: (\d+)/.exec(info)[1] };
}

async function visibleWindows(pid) {
  const args = ['search', '--onlyvisible', ...(pid ? ['--pid', String(pid)] : []), '--name', '^Quor Prompter$'];
  const out = await x('xdotool', ...args).catch(() => '');
  return out.split('\n').filter(Boolean);
}

// The app's mapped window (of one process, when pid is given). A start on a busy machine (a fresh home makes
// GStreamer scan its plugins anew) can take a good part of the time.
export async function findWindow({ pid, timeout = 30000 } = {}) {
  return until(async () => (await visibleWindows(pid))[0], { timeout, what: 'the app window' });
}

// Waits until no app window is mapped any more.
export async function noWindow(timeout = 10000) {
  return until(async () => (await visibleWindows()).length === 0, { timeout, what: 'the app window to go' });
}

export async function geometry(id) {
  const info = await x('xwininfo', '-id', String(id));
  const num = (label) => +new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1];
  return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
}

export async function property(id, name) {
  return x('xprop', '-id', String(id), name);
}

export async function depth(id) {
  return +/Depth: (\d+)/.exec(await x('xwininfo', '-id', String(id)))[1];
}

// A PNG of a screen area, taken from the X server (needs a compositor for translucency).
export async function screenshot(file, { x: left, y: top, width, height }) {
  await x('import', '-window', 'root', '-crop', `${width}x${height}+${left}+${top}`, '+repage', file);
}
