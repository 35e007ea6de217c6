// The run's virtual clock: the editor's timers (and dates) are fake and move only when a schedule
// says so; the storage layer's own task queue (fake-indexeddb schedules with setImmediate) stays
// real and is drained to quiet after every step, so a run does the same thing each time.
import { vi } from 'vitest';

const realSetImmediate = globalThis.setImmediate;

/** Virtual milliseconds the clock moves at a time while advancing, draining storage in between. */
const SLICE_MS = 10;

let pending = 0;
let installed = false;

/**
 * Counts the storage tasks queued and not yet run. fake-indexeddb looks `setImmediate` up at each
 * use, so wrapping the global catches every one of its tasks.
 */
function countImmediates(): void {
  if (installed) return;
  installed = true;
  const counted = ((fn: (...args: unknown[]) => void, ...args: unknown[]) => {
    pending += 1;
    return realSetImmediate(() => {
      pending -= 1;
      fn(...args);
    });
  }) as typeof setImmediate;
  globalThis.setImmediate = Object.assign(counted, { __promisify__: realSetImmediate.__promisify__ });
}

/** One real turn of the event loop: every microtask queued so far runs, then the storage tasks due. */
const turn = () => new Promise<void>((resolve) => realSetImmediate(resolve));

export interface VirtualClock {
  /** Virtual milliseconds since the clock was installed. */
  now(): number;
  /** Runs microtasks and storage tasks until neither is left (virtual time stands still). */
  settle(): Promise<void>;
  /** Moves virtual time on by `ms`, a slice at a time, settling after each slice. */
  advance(ms: number): Promise<void>;
  /** Moves virtual time on, a slice at a time, until `work` has settled (at most `limitMs`); answers how it settled. */
  through<T>(work: Promise<T>, limitMs?: number): Promise<T>;
  /** Runs after every slice, before the slice settles (a typist's keys due by then). */
  onSlice: (() => void) | null;
  uninstall(): void;
}

export function installClock(): VirtualClock {
  countImmediates();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  const start = Date.now();
  const settle = async () => {
    // A few quiet turns in a row: a storage task's answer may queue the next only after its promise chain ran.
    for (let quiet = 0; quiet < 3; ) {
      await turn();
      quiet = pending === 0 ? quiet + 1 : 0;
    }
  };
  const clock: VirtualClock = {
    now: () => Date.now() - start,
    settle,
    async advance(ms) {
      for (let left = ms; left > 0; left -= SLICE_MS) {
        vi.advanceTimersByTime(Math.min(SLICE_MS, left));
        clock.onSlice?.();
        await settle();
      }
    },
    async through(work, limitMs = 120_000) {
      let done = false;
      const watched = work.finally(() => (done = true));
      watched.catch(() => {});
      await settle();
      for (let waited = 0; !done && waited < limitMs; waited += SLICE_MS) {
        vi.advanceTimersByTime(SLICE_MS);
        clock.onSlice?.();
        await settle();
      }
      return watched;
    },
    onSlice: null,
    uninstall: () => vi.useRealTimers(),
  };
  return clock;
}
