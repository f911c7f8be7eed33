// Order statistics shared by the benchmarks and the summary table.

export function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[rank];
}

export const median = (values) => percentile(values, 50);

// Frame intervals from the time stamps of successive display frames (lib/page.mjs recordFrames), and the figures
// every frame-time row shows.
export function frameTimes(stamps) {
  const intervals = stamps.slice(1).map((t, i) => t - stamps[i]);
  const seconds = (stamps.at(-1) - stamps[0]) / 1000;
  const fps = intervals.length / seconds;
  return {
    intervals,
    seconds,
    fps,
    metrics: {
      fps,
      'median frame ms': median(intervals),
      'p99 frame ms': percentile(intervals, 99),
      'worst frame ms': Math.max(...intervals),
    },
  };
}
