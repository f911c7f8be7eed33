// A contender's processes as /proc shows them: its whole tree (the app with WebKit's web and network processes,
// Chromium with its zygotes, renderers and GPU process), their proportional memory and CPU time.
import { readFileSync, readdirSync } from 'node:fs';

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // Fields after the command name, which may hold spaces: state(3) ppid(4) pgrp(5) ... utime(14) stime(15).
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { pid, ppid: Number(fields[1]), pgrp: Number(fields[2]), ticks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return null; // ended meanwhile
  }
}

function allProcesses() {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map((name) => stat(Number(name)))
    .filter(Boolean);
}

// `root` and everything it started, plus anything left in its process group (helpers that detach from their parent).
export function processTree(root, group = root) {
  const procs = allProcesses();
  const tree = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of procs)
      if (!tree.has(p.pid) && (tree.has(p.ppid) || p.pgrp === group)) {
        tree.add(p.pid);
        grew = true;
      }
  }
  return [...tree].filter((pid) => procs.some((p) => p.pid === pid));
}

// Sum of the proportional set sizes, in MB: shared pages are split between the processes that map them.
export function pssMb(pids) {
  let kb = 0;
  for (const pid of pids) {
    try {
      kb += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
    } catch {}
  }
  return kb / 1024;
}

// Runs `work` and answers [its result, the highest pssMb of the processes `pids()` lists while it ran], read every
// `everyMs`.
export async function peakPssMb(pids, work, everyMs = 500) {
  let peak = pssMb(pids());
  let running = true;
  const watching = (async () => {
    while (running) {
      await new Promise((resolve) => setTimeout(resolve, everyMs));
      peak = Math.max(peak, pssMb(pids()));
    }
  })();
  try {
    return [await work(), peak];
  } finally {
    running = false;
    await watching;
  }
}

const CLOCK_TICK_MS = 10; // USER_HZ is 100 on Linux

// CPU time used so far by the processes, in milliseconds.
export function cpuMs(pids) {
  let ticks = 0;
  for (const pid of pids) ticks += stat(pid)?.ticks ?? 0;
  return ticks * CLOCK_TICK_MS;
}

// Waits until the processes have been idle for half a second (one-off work such as a start or a shader compile is
// over), for at most `timeout` ms; answers whether they got there.
export async function quiet(pids, timeout = 15000) {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  for (let waited = 0; waited < timeout; waited += 500) {
    const before = cpuMs(pids());
    await sleep(500);
    if (cpuMs(pids()) - before <= CLOCK_TICK_MS) return true;
  }
  return false;
}

function read(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return ''; // ended meanwhile
  }
}

// What a process (and, for the engines' busiest helpers, a thread) does in either contender: WebKit's UI, web and
// network processes with the web process's compositor thread and its software rasteriser's workers apart, Chromium's
// browser, renderer (its compositor thread apart), GPU and utility processes.
function part(comm, cmdline, thread) {
  if (comm.startsWith('WebKitWebProces'))
    return /^(ThreadedComposit|llvmpipe-)/.test(thread) ? 'web process, compositing' : 'web process';
  if (comm.startsWith('WebKitNetworkPr')) return 'network process';
  if (comm.startsWith('quorprompter')) return 'app process';
  const type = /--type=([^\0 ]+)/.exec(cmdline)?.[1];
  if (!type) return comm === 'chromium' || comm === 'chrome' ? 'browser process' : comm;
  if (type === 'renderer') return thread === 'Compositor' ? 'renderer, compositor thread' : 'renderer';
  if (type === 'gpu-process') return 'GPU process';
  return `${type} process`;
}

// CPU time used so far by the processes, in milliseconds, by part (see `part`).
export function cpuMsByPart(pids) {
  const parts = new Map();
  for (const pid of pids) {
    const comm = read(`/proc/${pid}/comm`).trim();
    const cmdline = read(`/proc/${pid}/cmdline`);
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      const text = read(`/proc/${pid}/task/${tid}/stat`);
      if (!text) continue;
      const thread = text.slice(text.indexOf('(') + 1, text.lastIndexOf(')'));
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      const name = part(comm, cmdline, thread);
      parts.set(name, (parts.get(name) ?? 0) + (Number(fields[11]) + Number(fields[12])) * CLOCK_TICK_MS);
    }
  }
  return parts;
}

// The CPU time each part used between two readings of cpuMsByPart.
export function cpuMsSince(before, after) {
  return new Map([...after].map(([name, ms]) => [name, ms - (before.get(name) ?? 0)]));
}

// Ends a process group: politely, then for good.
export async function endGroup(pgid, exited) {
  const signal = (s) => {
    try {
      process.kill(-pgid, s);
    } catch {}
  };
  signal('SIGTERM');
  const timer = setTimeout(() => signal('SIGKILL'), 3000);
  await exited;
  clearTimeout(timer);
  // Helpers that outlive their parent for a moment.
  signal('SIGKILL');
}
