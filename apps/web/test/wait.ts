// Waiting for a state in a test: measured in real time (taken before any test fakes the clock and
// timers), so it holds whether or not the test drives the code's own timers by hand.
const realSetTimeout = globalThis.setTimeout;
const realNow = performance.now.bind(performance);

/**
 * How long a wait for a state may take before the state counts as never coming: far above what a
 * busy 2-core machine takes for it, well inside the tests' own 60 s deadline.
 */
export const STATE_WAIT_MS = 20_000;

export interface UntilOptions {
  /** The longest wait (ms). */
  limitMs?: number;
  /** What runs between two asks (by default a real timer of 1 ms). */
  step?: () => Promise<unknown>;
}

/**
 * Resolves once `check()` holds, asking again after each step; fails, naming `what`, when it
 * still does not hold after the limit.
 */
export async function until(check: () => boolean, what = 'the awaited state', { limitMs = STATE_WAIT_MS, step }: UntilOptions = {}): Promise<void> {
  const deadline = realNow() + limitMs;
  while (!check()) {
    if (realNow() > deadline) throw new Error(`${what} was not reached within ${limitMs} ms`);
    await (step ? step() : new Promise((resolve) => realSetTimeout(resolve, 1)));
  }
}

/**
 * Whether `promise` has settled after `turns` turns of the microtask queue: what is already queued
 * runs, no timer does (a check that a call is answered at once, or still held).
 */
export async function settled(promise: Promise<unknown>, turns = 20): Promise<boolean> {
  let done = false;
  void promise.then(
    () => (done = true),
    () => (done = true),
  );
  for (let i = 0; i < turns; i += 1) await Promise.resolve();
  return done;
}
