/** Calls back on every animation frame with the milliseconds since the previous one; the first frame only starts the clock. */
import { useEffect } from 'react';
import { useCommittedRef } from './use-committed-ref';

export function useRafLoop(callback: (deltaMs: number) => void, enabled = true): void {
  const latest = useCommittedRef(callback);
  useEffect(() => {
    if (!enabled) return;
    let frame = 0;
    let previous: number | undefined;
    const tick = (now: number) => {
      if (previous !== undefined) latest.current(now - previous);
      previous = now;
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [enabled, latest]);
}
