// Reads the result lines of all rounds (stdin) and prints, per benchmark, subject and metric, the median over the
// rounds and the median of its ratio to each peer measured in the same round. Also writes the table as Markdown
// to the file named by the first argument.
import { writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

import { median } from './stats.mjs';

const rows = new Map(); // bench, subject, metric -> { values: Map(round -> value), peers }
for await (const line of createInterface({ input: process.stdin })) {
  if (!line.startsWith('{')) continue;
  const { bench, subject, metrics, peers = [], round = 1 } = JSON.parse(line);
  for (const [metric, value] of Object.entries(metrics)) {
    const key = JSON.stringify([bench, subject, metric]);
    if (!rows.has(key)) rows.set(key, { bench, subject, metric, values: new Map(), peers });
    rows.get(key).values.set(round, value);
  }
}

const format = (v) => {
  if (!Number.isFinite(v)) return String(v);
  const digits = Math.abs(v) >= 100 ? 0 : Math.abs(v) >= 10 ? 1 : Math.abs(v) >= 1 ? 2 : 3;
  return v.toFixed(digits);
};

// In the order scripts/bench runs them, whichever rounds a benchmark failed in.
const ORDER = ['start', 'scroll', 'idle', 'memory', 'bridge', 'assets', 'update', 'import', 'follow'];
const rank = (bench) => (ORDER.includes(bench) ? ORDER.indexOf(bench) : ORDER.length);
const sorted = [...rows.values()].sort((a, b) => rank(a.bench) - rank(b.bench));

const table = sorted.map((row) => {
  const ratios = row.peers
    .map((peer) => {
      const other = rows.get(JSON.stringify([row.bench, peer, row.metric]));
      if (!other) return null;
      // A ratio says something only between two amounts above zero.
      const each = [...row.values]
        .filter(([r, v]) => v > 0 && other.values.get(r) > 0)
        .map(([r, v]) => v / other.values.get(r));
      return each.length ? `${median(each).toFixed(2)}× ${peer}` : null;
    })
    .filter(Boolean);
  return [row.bench, row.subject, row.metric, format(median([...row.values.values()])), ratios.join('; '), String(row.values.size)];
});

const header = ['bench', 'subject', 'metric', 'median', 'ratio (same round)', 'rounds'];
const widths = header.map((h, i) => Math.max(h.length, ...table.map((r) => r[i].length)));
const line = (cells) => cells.map((c, i) => (i === 3 || i === 5 ? c.padStart(widths[i]) : c.padEnd(widths[i]))).join('  ');
console.log(line(header));
for (const row of table) console.log(line(row));

if (process.argv[2]) {
  const md = (cells) => `| ${cells.map((c) => c.replaceAll('|', '\\|')).join(' | ')} |`;
  const out = [md(header), `|${header.map((_, i) => (i === 3 || i === 5 ? '---:' : '---')).join('|')}|`, ...table.map(md)];
  writeFileSync(process.argv[2], `${out.join('\n')}\n`);
}
