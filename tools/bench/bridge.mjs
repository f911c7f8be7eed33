// The bridge from the page of the real app: one call's round trip (2,000 in a row) and 10,000 calls at once.
// The peer is the engine's own message round trip to the host: the same message with a wrong invoke key, which
// the host refuses before it reaches a command.
import { emit, withApp } from './lib/app.mjs';
import { median, percentile } from './lib/stats.mjs';

const SEQUENTIAL = 2000;
const CONCURRENT = 10000;
const FLOOR = 'engine message, refused by the host';

// The page clock's step in ms (WebKit coarsens it).
function clockStep() {
  let step = Infinity;
  for (let i = 0, last = performance.now(); i < 100000 && step > 0.001; i++) {
    const now = performance.now();
    if (now > last) step = Math.min(step, now - last);
    last = now;
  }
  return step;
}

// Per-call times over `count` calls made one after another, `batch` calls per sample when the clock is too coarse
// for one.
async function roundTrips(kind, count, batch, concurrent) {
  const calls = {
    'window.is_maximized': () => window.__HOST__.core.invoke('window.is_maximized', { label: 'main' }),
    'event.emit': () => window.__HOST__.core.invoke('event.emit', { event: 'bench://tick', payload: null }),
    refused: () =>
      window.webkit.messageHandlers.ipc.postMessage({
        cmd: 'window.is_maximized', callback: 1, error: 2, payload: { label: 'main' }, options: null,
        invokeKey: 'not-the-key',
      }),
  };
  const call = calls[kind];
  for (let i = 0; i < 100; i++) await call();
  if (concurrent) {
    const begin = performance.now();
    await Promise.all(Array.from({ length: count }, call));
    return performance.now() - begin;
  }
  const samples = [];
  for (let i = 0; i < count / batch; i++) {
    const begin = performance.now();
    for (let j = 0; j < batch; j++) await call();
    samples.push((performance.now() - begin) / batch);
  }
  return samples;
}

await withApp(async (app) => {
  const step = await app.exec(clockStep);
  const batch = step > 0.02 ? 10 : 1;
  emit('bridge', "page's clock", { 'step ms': step, 'calls per sample': batch });
  const round = Number(process.env.QUOR_BENCH_ROUND || 1);
  const kinds = ['window.is_maximized', 'event.emit', 'refused'];
  const subject = (kind) => (kind === 'refused' ? FLOOR : kind);
  for (const kind of round % 2 ? kinds : kinds.reverse()) {
    const samples = await app.execAsync(roundTrips, kind, SEQUENTIAL, batch, false);
    emit('bridge', subject(kind), { 'median ms': median(samples), 'p99 ms': percentile(samples, 99) },
      kind === 'refused' ? [] : [FLOOR]);
  }
  for (const kind of round % 2 ? ['window.is_maximized', 'refused'] : ['refused', 'window.is_maximized']) {
    const ms = await app.execAsync(roundTrips, kind, CONCURRENT, 1, true);
    emit('bridge', `${subject(kind)} ×10,000 at once`, { 'wall ms': ms }, kind === 'refused' ? [] : [`${FLOOR} ×10,000 at once`]);
  }
});
