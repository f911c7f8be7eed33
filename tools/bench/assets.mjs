// Serving "/index.html" from the embedded table (decompression and the security policy), with Google Benchmark,
// against decompressing the same bytes alone.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { BUILD } from '../../tests/e2e/lib/driver.mjs';

import { emit } from './lib/app.mjs';

const report = JSON.parse(
  execFileSync(path.join(BUILD, 'tools/bench/quor-bench-assets'), ['--benchmark_format=json', '--benchmark_min_time=0.5'], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore'],
  }),
);
const microseconds = (name) => {
  const b = report.benchmarks.find((x) => x.name === name);
  const scale = { ns: 1e-3, us: 1, ms: 1e3 }[b.time_unit];
  return b.real_time * scale;
};
const FLOOR = 'Brotli decompression only';
emit('assets', 'lookup("/index.html")', { 'µs': microseconds('IndexLookup') }, [FLOOR]);
emit('assets', 'request appui://localhost/index.html', { 'µs': microseconds('IndexRequest') }, [FLOOR]);
emit('assets', FLOOR, { 'µs': microseconds('IndexDecompressOnly') });
