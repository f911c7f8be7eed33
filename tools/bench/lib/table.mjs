// Reads the result lines of several runs (stdin) and prints the median of each metric per benchmark and subject.
import { createInterface } from 'node:readline';

import { median } from './stats.mjs';

const groups = new Map();
for await (const line of createInterface({ input: process.stdin })) {
  if (!line.startsWith('{')) continue;
  const { bench, subject, metrics } = JSON.parse(line);
  const key = `${bench}\t${subject}`;
  if (!groups.has(key)) groups.set(key, { bench, subject, runs: 0, metrics: new Map() });
  const group = groups.get(key);
  group.runs++;
  for (const [name, value] of Object.entries(metrics)) {
    if (!group.metrics.has(name)) group.metrics.set(name, []);
    group.metrics.get(name).push(value);
  }
}

const rows = [...groups.values()].flatMap((g) =>
  [...g.metrics].map(([metric, values]) => [g.bench, g.subject, metric, median(values).toFixed(1), String(values.length)]),
);
const header = ['bench', 'subject', 'metric', 'median', 'runs'];
const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
const line = (cells) => cells.map((c, i) => (i >= 3 ? c.padStart(widths[i]) : c.padEnd(widths[i]))).join('  ');
console.log(line(header));
for (const row of rows) console.log(line(row));
