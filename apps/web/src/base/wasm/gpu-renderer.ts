/**
 * The page's GPU start-up: initializeGpu() runs once per page, and once more after each lost context.
 * A failure is logged and recorded, never thrown; the editor then runs its renderer degraded.
 * A lost context makes the GPU unavailable until the browser restores it, a render asks for the
 * GPU again, or `recoverGpuRenderer` asks for a new context (the browser need not ever restore the
 * lost one); every start-up's outcome and every loss is told to the status listeners.
 */
import { getCompositor } from './compositor';
import type { VistrelCompositor } from './compositor-types';

let started: Promise<void> | null = null;
let available = false;
// The last start-up settled without a GPU; one is running.
let failed = false;
let running = false;
let generation = 0;
// The compositor the last start-up used; a recovery starts that one again.
let lastCompositor: VistrelCompositor | undefined;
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
    running = true;
    started = (async () => {
      try {
        const c = compositor ?? getCompositor();
        lastCompositor = c;
        watchContext(c);
        await c.initializeGpu();
        available = true;
        failed = false;
      } catch (error) {
        available = false;
        failed = true;
        console.error(`GPU renderer unavailable: ${error instanceof Error ? error.message : String(error)}`);
      }
      running = false;
      notify();
    })();
  }
  return started;
}

/**
 * After a lost context, starts the GPU again on a new canvas, also when the start-up after the loss
 * failed; returns that start-up's promise (which never rejects), or null when no loss is waiting
 * for one (the GPU is available, or it never was: a page without a GPU runs degraded for good).
 */
export function recoverGpuRenderer(): Promise<void> | null {
  if (available || generation === 0) return null;
  if (started && failed && !running) started = null;
  return initializeGpuRenderer(lastCompositor);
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
