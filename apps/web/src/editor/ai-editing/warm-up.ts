// What an agent's first folder workflow would otherwise pay for on its own time, readied in the
// background once the agent bridge is up: the OCR workers with their language data, each of which
// reads one picture so that its engine's code is compiled by use (a fresh worker reads its first
// pictures several times slower), and the code of media import, analysis and the workflow. Once per
// document, one step at a time on the page's idle time, each timed as "zentu-ai:warm:<step>";
// a step that fails is logged and the next one runs.
import { timeWork } from '@/base/diagnostics/work-timing';

export interface WarmUpStep {
  name: string;
  run: () => Promise<unknown>;
}

/** Resolves when the page's thread is idle (or after `limitMs`, on a page that never is). */
export function whenIdle(limitMs = 2000): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: limitMs });
    else setTimeout(resolve, 0);
  });
}

/** Runs the steps in order, each after the page's thread has been idle; never fails. */
export async function runWarmUp(steps: ReadonlyArray<WarmUpStep>, idle: () => Promise<void> = whenIdle): Promise<void> {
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
