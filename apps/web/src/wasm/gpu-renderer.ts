/**
 * The page's GPU start-up: initializeGpu() runs at most once per page and its outcome is kept.
 * A failure is logged and recorded, never thrown; the editor then runs its renderer degraded.
 */
import { getCompositor } from './compositor';
import type { VistrelCompositor } from './compositor-types';

let started: Promise<void> | null = null;
let available = false;

/** Runs initializeGpu() once; later calls share the first promise, which never rejects. */
export function initializeGpuRenderer(compositor?: VistrelCompositor): Promise<void> {
  if (!started) {
    started = (async () => {
      try {
        await (compositor ?? getCompositor()).initializeGpu();
        available = true;
      } catch (error) {
        available = false;
        console.error(`GPU renderer unavailable: ${error instanceof Error ? error.message : String(error)}`);
      }
    })();
  }
  return started;
}

/** True once initializeGpuRenderer() succeeded; false before and after a failure. */
export function isGpuAvailable(): boolean {
  return available;
}
