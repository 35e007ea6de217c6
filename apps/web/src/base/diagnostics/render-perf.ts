/**
 * Render-performance instrumentation. The render pipeline records spans and counters; every 60
 * frames a summary goes to the console as a collapsed group. Everything is off unless the page's
 * global `__renderPerf` is true (set by hand in the developer console); off, every call returns at
 * once and the measuring calls only run their function.
 */

const SUMMARY_EVERY_FRAMES = 60;

const spans = new Map<string, number[]>();
const counters = new Map<string, { total: number; frames: number }>();
const frameCounts = new Map<string, number>();
let framesSinceSummary = 0;

export function isRenderPerfEnabled(): boolean {
  return (globalThis as { __renderPerf?: unknown }).__renderPerf === true;
}

export function recordSpan(name: string, durationMs: number): void {
  if (!isRenderPerfEnabled()) return;
  let samples = spans.get(name);
  if (!samples) spans.set(name, (samples = []));
  samples.push(durationMs);
}

export async function measureSpanAsync<T>(name: string, fn: () => Promise<T>): Promise<T> {
  if (!isRenderPerfEnabled()) return fn();
  const start = performance.now();
  try {
    return await fn();
  } finally {
    recordSpan(name, performance.now() - start);
  }
}

export function measureSpanSync<T>(name: string, fn: () => T): T {
  if (!isRenderPerfEnabled()) return fn();
  const start = performance.now();
  try {
    return fn();
  } finally {
    recordSpan(name, performance.now() - start);
  }
}

export function incrementCounter(name: string, by = 1): void {
  if (!isRenderPerfEnabled()) return;
  frameCounts.set(name, (frameCounts.get(name) ?? 0) + by);
}

/** The compositor's profile of its last frame ("wasm.*" steps), one span sample per entry. */
export function recordWasmFrameProfile(entries: ReadonlyArray<{ name: string; durationMs: number }> | null | undefined): void {
  if (!isRenderPerfEnabled() || !entries) return;
  for (const entry of entries) {
    if (typeof entry?.name === 'string' && Number.isFinite(entry.durationMs)) recordSpan(entry.name, entry.durationMs);
  }
}

export interface SpanSummaryRow {
  span: string;
  count: number;
  meanMs: number;
  p50Ms: number;
  p95Ms: number;
  maxMs: number;
}

export interface CounterSummaryRow {
  counter: string;
  perFrame: number;
  total: number;
  frames: number;
}

const twoDecimals = (v: number) => Math.round(v * 100) / 100;

function percentile(sorted: number[], q: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}

/** The summary tables of what was recorded so far, sorted as they are printed. */
export function summarizeRenderPerf(): { spans: SpanSummaryRow[]; counters: CounterSummaryRow[] } {
  const spanRows: SpanSummaryRow[] = [];
  for (const [span, samples] of spans) {
    if (samples.length === 0) continue;
    const sorted = [...samples].sort((a, b) => a - b);
    const mean = sorted.reduce((sum, v) => sum + v, 0) / sorted.length;
    spanRows.push({
      span,
      count: sorted.length,
      meanMs: twoDecimals(mean),
      p50Ms: twoDecimals(percentile(sorted, 0.5)),
      p95Ms: twoDecimals(percentile(sorted, 0.95)),
      maxMs: twoDecimals(sorted[sorted.length - 1]),
    });
  }
  spanRows.sort((a, b) => b.meanMs - a.meanMs);
  const counterRows: CounterSummaryRow[] = [...counters].map(([counter, { total, frames }]) => ({
    counter,
    perFrame: twoDecimals(total / Math.max(1, frames)),
    total,
    frames,
  }));
  counterRows.sort((a, b) => b.perFrame - a.perFrame);
  return { spans: spanRows, counters: counterRows };
}

/** Folds the frame's counters into the totals; every 60 frames prints and clears a summary. */
export function onRenderPerfFrameComplete(): void {
  if (!isRenderPerfEnabled()) return;
  for (const [name, count] of frameCounts) {
    const entry = counters.get(name) ?? { total: 0, frames: 0 };
    entry.total += count;
    entry.frames += 1;
    counters.set(name, entry);
  }
  frameCounts.clear();
  framesSinceSummary += 1;
  if (framesSinceSummary < SUMMARY_EVERY_FRAMES) return;
  const summary = summarizeRenderPerf();
  console.groupCollapsed(`[render-perf] summary over ${framesSinceSummary} frames`);
  if (summary.spans.length > 0) console.table(summary.spans);
  if (summary.counters.length > 0) console.table(summary.counters);
  console.groupEnd();
  resetRenderPerf();
}

/** Drops every sample, counter and frame count. */
export function resetRenderPerf(): void {
  spans.clear();
  counters.clear();
  frameCounts.clear();
  framesSinceSummary = 0;
}
