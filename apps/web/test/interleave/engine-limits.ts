// The desktop engine's time limits around the call scheduler, as its script keeps them, on the run's
// virtual clock: each method runs within the table's callMs (a running write that reports progress
// gets 60 s more each time the limit passes with more progress), and is answered as failed once
// it has not (the method itself runs on).
import { BRIDGE_METHODS } from '@/editor/ai-editing/automation/bridge-methods.generated';

const CALL_MS = new Map(BRIDGE_METHODS.map((row) => [row.name as string, row.callMs]));
const DEFAULT_CALL_MS = 30_000;

/** How much longer a call that keeps reporting progress gets each time its limit passes. */
export const PROGRESS_GRACE_MS = 60_000;

/** The engine's limit for running `method` (virtual ms). */
export const callMsOf = (method: string) => CALL_MS.get(method) ?? DEFAULT_CALL_MS;

/** Races the running method against its limit, as the engine's `withProgressTimeout` does. */
export function limitCall(running: unknown, method: string, progressOf: (() => number | null) | null): Promise<unknown> {
  const ms = callMsOf(method);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let last: number | null = null;
  const expiry = new Promise((_resolve, reject) => {
    const expired = () => {
      const progress = progressOf ? progressOf() : null;
      if (typeof progress === 'number' && (last === null || progress > last)) {
        last = progress;
        timer = setTimeout(expired, PROGRESS_GRACE_MS);
        return;
      }
      reject(new Error(`${method} timed out after ${ms}ms`));
    };
    timer = setTimeout(expired, ms);
  });
  return Promise.race([Promise.resolve(running), expiry]).finally(() => clearTimeout(timer));
}
