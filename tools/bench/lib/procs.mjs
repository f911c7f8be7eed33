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

const CLOCK_TICK_MS = 10; // USER_HZ is 100 on Linux

// CPU time used so far by the processes, in milliseconds.
export function cpuMs(pids) {
  let ticks = 0;
  for (const pid of pids) ticks += stat(pid)?.ticks ?? 0;
  return ticks * CLOCK_TICK_MS;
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
