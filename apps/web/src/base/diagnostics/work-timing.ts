/**
 * Timings of the page's long work (imports, asset analysis, planning, review) as User Timing
 * measures named "zentu-ai:<stage>", with `detail` naming the asset where there is one: the
 * benchmarks and the web inspector read them through a `PerformanceObserver`. Nothing accumulates:
 * each measure is cleared from the page's buffer as soon as it is made (observers have it by then).
 * A page without User Timing only runs the work.
 */

export const WORK_TIMING_PREFIX = 'zentu-ai:';

export interface WorkTimingDetail {
  asset?: string;
  [key: string]: unknown;
}

function record(stage: string, start: number, detail: WorkTimingDetail | undefined): void {
  try {
    const name = `${WORK_TIMING_PREFIX}${stage}`;
    performance.measure(name, { start, end: performance.now(), ...(detail ? { detail } : {}) });
    performance.clearMeasures(name);
  } catch {
    // no User Timing here: nothing to record
  }
}

const now = (): number => (typeof performance !== 'undefined' ? performance.now() : 0);

/** Runs `work` and records how long it took, whether it succeeded or failed. */
export async function timeWork<T>(stage: string, work: () => Promise<T>, detail?: WorkTimingDetail): Promise<T> {
  const start = now();
  try {
    return await work();
  } finally {
    record(stage, start, detail);
  }
}

export function timeWorkSync<T>(stage: string, work: () => T, detail?: WorkTimingDetail): T {
  const start = now();
  try {
    return work();
  } finally {
    record(stage, start, detail);
  }
}
