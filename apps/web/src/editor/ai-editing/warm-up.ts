// What an agent's first folder workflow would otherwise pay for on its own time, readied in the
// background once the agent bridge is up: the code of media import, analysis and the workflow,
// evaluated on the page's thread. Once per document, each step once the page's AI work has been
// quiet for a while (so that an agent whose calls come right after the start has its work run
// without the warm-up beside it) and its thread is idle, each timed as "zentu-ai:warm:<step>"; a
// step that fails is logged and the next one runs. It starts no worker: the OCR workers (their
// engine and language data) start when an analysis first needs them, never on a page that may not
// analyse anything.
import { timeWork, WORK_TIMING_PREFIX } from '@/base/diagnostics/work-timing';

export interface WarmUpStep {
  name: string;
  run: () => Promise<unknown>;
}

/** How long the page's AI work must have been quiet before a warm-up step starts. */
export const WARM_UP_QUIET_MS = 5000;

/** The warm-up's own timings: not an agent's work. */
const WARM_UP_STAGES = /^warm:/;

/** Whether a User Timing measure records the page's AI work (imports, analyses, plans, reviews). */
export function isAgentWork(name: string): boolean {
  return name.startsWith(WORK_TIMING_PREFIX) && !WARM_UP_STAGES.test(name.slice(WORK_TIMING_PREFIX.length));
}

let lastWork = -Infinity;
let watching = false;

/** Notes the end of every measure of the page's AI work from now on. */
function watchWork(): void {
  if (watching || typeof PerformanceObserver !== 'function') return;
  watching = true;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) if (isAgentWork(entry.name)) lastWork = performance.now();
  }).observe({ type: 'measure' });
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Resolves once no AI work of the page has ended for `quietMs` (counted from the first call at the
 * earliest, so that an agent's first call has time to come), and then the page's thread is idle.
 */
export async function whenQuiet(quietMs = WARM_UP_QUIET_MS): Promise<void> {
  watchWork();
  if (lastWork === -Infinity) lastWork = performance.now();
  for (let wait = quietMs; wait > 0; wait = lastWork + quietMs - performance.now()) await sleep(wait);
  await new Promise<void>((resolve) => {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 2000 });
    else setTimeout(resolve, 0);
  });
}

/** Runs the steps in order, each once `idle` resolves; never fails. */
export async function runWarmUp(steps: ReadonlyArray<WarmUpStep>, idle: () => Promise<void> = whenQuiet): Promise<void> {
  for (const step of steps) {
    await idle();
    try {
      await timeWork(`warm:${step.name}`, step.run);
    } catch (error) {
      console.warn(`[zentu-ai] Warm-up step ${step.name} failed:`, error);
    }
  }
}

/**
 * The page's steps: the code chunks an agent's folder workflow loads (a workflow that started
 * meanwhile has loaded them already, and then they cost nothing).
 */
export function pageWarmUpSteps(): WarmUpStep[] {
  return [
    {
      name: 'code',
      run: () =>
        Promise.all([
          import('./automation/media-processor'),
          import('./video-analysis'),
          import('./workflow/editing-workflow'),
          import('./workflow/page-workflow-deps'),
        ]),
    },
  ];
}

let warming: Promise<void> | null = null;

/** Starts the page's warm-up, once per document. */
export function warmAgentWork(): Promise<void> {
  return (warming ??= runWarmUp(pageWarmUpSteps()));
}
