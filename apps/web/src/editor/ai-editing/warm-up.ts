// What an agent's first folder workflow would otherwise pay for on its own time, readied in the
// background once the agent bridge is up: the OCR workers with their language data, each of which
// reads one picture so that its engine's code is compiled by use (a fresh worker reads its first
// pictures several times slower), and the code of media import, analysis and the workflow. Once per
// document, each step once the page's AI work has been quiet for a while (so that an agent whose
// calls come right after the start has its work run without the warm-up beside it) and its thread
// is idle, each timed as "zentu-ai:warm:<step>"; a step that fails is logged and the next one runs.
import { timeWork, WORK_TIMING_PREFIX } from '@/base/diagnostics/work-timing';

export interface WarmUpStep {
  name: string;
  run: () => Promise<unknown>;
}

/** How long the page's AI work must have been quiet before a warm-up step starts. */
export const WARM_UP_QUIET_MS = 5000;

/** The warm-up's own timings, and the OCR workers' starts it makes: none of them is an agent's work. */
const WARM_UP_STAGES = /^(warm:|ocr:warm$|ocr:start$)/;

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

/** A frame like the ones analyses read: a picture with a burnt-in caption and a sign, at thumbnail size. */
export function drawWarmUpPicture(doc: Document = document): string | null {
  const canvas = doc.createElement('canvas');
  canvas.width = 1280;
  canvas.height = 720;
  const context = canvas.getContext('2d');
  if (!context) return null;
  const sky = context.createLinearGradient(0, 0, 1280, 720);
  sky.addColorStop(0, '#1f3350');
  sky.addColorStop(1, '#8a5a32');
  context.fillStyle = sky;
  context.fillRect(0, 0, 1280, 720);
  context.textAlign = 'center';
  context.fillStyle = '#f4e4c0';
  context.font = 'bold 44px sans-serif';
  context.fillText('OPEN 24H · Since 2004', 640, 150);
  context.fillStyle = 'rgba(0, 0, 0, 0.6)';
  context.fillRect(160, 500, 960, 120);
  context.fillStyle = '#ffffff';
  context.font = '64px sans-serif';
  context.fillText('老店招牌牛肉面 一碗十五元', 640, 582);
  return canvas.toDataURL('image/jpeg', 0.8);
}

/**
 * The page's steps: the OCR workers first (their loading runs in the workers), then the code chunks
 * an agent's folder workflow loads (evaluated on the page's thread: a workflow that started
 * meanwhile has loaded them already, and then they cost nothing).
 */
export function pageWarmUpSteps(): WarmUpStep[] {
  return [
    {
      name: 'ocr',
      run: async () => {
        const picture = drawWarmUpPicture();
        if (!picture) return;
        const { warmOcrWorkers } = await import('./video-analysis/ocr');
        await warmOcrWorkers(picture);
      },
    },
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
