/**
 * The page's GPU start-up: initializeGpu() runs once per page, and once more after each lost context.
 * A failure is logged and recorded, never thrown; the editor then runs its renderer degraded.
 * A lost context makes the GPU unavailable until the browser restores it (or a render asks for the
 * GPU again); every start-up's outcome and every loss is told to the status listeners.
 */
import { getCompositor } from './compositor';
import type { VistrelCompositor } from './compositor-types';

let started: Promise<void> | null = null;
let available = false;
let generation = 0;
const watched = new WeakSet<VistrelCompositor>();
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of [...listeners]) listener();
}

/** After a loss the next call starts the GPU again; on restore that happens at once. */
function watchContext(compositor: VistrelCompositor): void {
  if (watched.has(compositor) || !compositor.onContextChange) return;
  watched.add(compositor);
  compositor.onContextChange((state) => {
    if (state === 'restored') {
      void initializeGpuRenderer(compositor);
      return;
    }
    if (!available && started === null) return;
    available = false;
    started = null;
    generation += 1;
    notify();
  });
}

/** Runs initializeGpu() unless it ran since the last loss; calls in between share one promise, which never rejects. */
export function initializeGpuRenderer(compositor?: VistrelCompositor): Promise<void> {
  if (!started) {
    started = (async () => {
      try {
        const c = compositor ?? getCompositor();
        watchContext(c);
        await c.initializeGpu();
        available = true;
      } catch (error) {
        available = false;
        console.error(`GPU renderer unavailable: ${error instanceof Error ? error.message : String(error)}`);
      }
      notify();
    })();
  }
  return started;
}

/** True once initializeGpuRenderer() succeeded and no loss came after; false before, after a failure and while lost. */
export function isGpuAvailable(): boolean {
  return available;
}

/** Counts the lost contexts: GPU textures and canvases of an older count are gone and must be made again. */
export function getGpuGeneration(): number {
  return generation;
}

/** Calls `listener` after each start-up settles and after each loss; returns the unsubscribe. */
export function onGpuStatusChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
