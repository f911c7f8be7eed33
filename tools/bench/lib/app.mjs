// The real app as the benchmarks see it: under a compositing manager (without one the window is drawn opaque
// and WebKit paints a different, cheaper way than on a desktop), with a fresh home.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';

import { isolatedHome, launch } from '../../../tests/e2e/lib/driver.mjs';
import { findWindow, sleep } from '../../../tests/e2e/lib/x11.mjs';

// WebKit's own switches given to the benchmark reach the app, so its renderers can be compared:
// e.g. WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 scripts/bench scroll
function benchHome() {
  const home = isolatedHome();
  for (const [name, value] of Object.entries(process.env)) if (name.startsWith('WEBKIT_')) home.env[name] = value;
  return home;
}

export async function withApp(fn) {
  const compositor = spawn('xcompmgr', [], { stdio: 'ignore' });
  await sleep(300);
  const app = await launch({ home: benchHome() });
  try {
    await findWindow();
    await sleep(1000); // the compositor picks the window up
    return await fn(app);
  } finally {
    await app.quit();
    app.home.remove();
    compositor.kill();
  }
}

const CLOCK_TICK_MS = 10; // USER_HZ is 100 on Linux

// CPU time used so far by the app's processes (the driver's process group: the app and WebKit's helpers),
// in milliseconds. Unlike frame rates it hardly depends on what else the machine is running.
export function appCpuMs(app) {
  let ticks = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let stat;
    try {
      stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    // Fields after the command name, which may hold spaces: state ppid pgrp ... utime(14) stime(15).
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(fields[2]) === app.driver.proc.pid) ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks * CLOCK_TICK_MS;
}

// One result line on stdout; scripts/bench gathers them over runs into one table.
export function emit(bench, subject, metrics) {
  console.log(JSON.stringify({ bench, subject, metrics }));
}
