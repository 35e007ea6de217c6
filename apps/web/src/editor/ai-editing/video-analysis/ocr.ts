// On-screen text of a picture: Tesseract workers shared by the whole page (simplified Chinese and
// English, LSTM engine), loaded from the files the build copies into /vendor/ocr/ — nothing comes
// from the network. No worker exists before the first need: an analysis starts them (or the first
// recognition does). Recognition never fails: any error is logged and gives "".

import { timeWork } from '@/base/diagnostics/work-timing';

export const OCR_LANGUAGES = 'chi_sim+eng';
/** Where the build step (scripts/build-ocr.mjs) puts the worker, the engine and the language data. */
export const OCR_ASSET_BASE = '/vendor/ocr';
const LSTM_ONLY_ENGINE = 1;

export interface OcrEngine {
  recognize(image: string): Promise<{ data: { text: string } }>;
  terminate(): Promise<unknown>;
}

/** Absolute addresses of the self-hosted files (the worker resolves nothing relative). */
export function ocrAssetUrls(origin: string): { workerPath: string; corePath: string; langPath: string } {
  const base = `${origin.replace(/\/$/, '')}${OCR_ASSET_BASE}`;
  return { workerPath: `${base}/worker.min.js`, corePath: `${base}/core`, langPath: `${base}/lang` };
}

async function createPageOcrEngine(): Promise<OcrEngine> {
  const { createWorker } = await import('tesseract.js');
  const urls = ocrAssetUrls(window.location.origin);
  return createWorker(OCR_LANGUAGES, LSTM_ONLY_ENGINE, {
    ...urls,
    workerBlobURL: false,
    gzip: false,
    cacheMethod: 'none',
    logger: () => {},
    errorHandler: () => {},
  }) as unknown as Promise<OcrEngine>;
}

/**
 * Recognitions run side by side on up to this many workers (each a Tesseract engine with its own
 * language data, some tens of MB): a third of the processors, at least one and at most three. A
 * fresh worker reads its first pictures slower than a warm one (the web view compiles the engine's
 * code as it runs), and every worker takes processor time from the decoding beside it: measured on
 * a folder of four clips, four workers did no better than two. A recognition depends only on its
 * picture, so which worker reads it changes nothing.
 */
export function ocrWorkerLimit(processors: number | undefined = globalThis.navigator?.hardwareConcurrency): number {
  return Math.max(1, Math.min(3, Math.floor((processors ?? 2) / 3)));
}

/** A worker beyond the first is ended after this long without a picture, so that the page holds one when idle. */
export const OCR_SPARE_WORKER_IDLE_MS = 20000;
/** Texts of the pictures read last, by picture: the same frame (a still shot, a slide) is read once. */
export const OCR_REMEMBERED_PICTURES = 48;

interface EngineSlot {
  engine: Promise<OcrEngine>;
  busy: boolean;
  retire?: ReturnType<typeof setTimeout>;
}

let engineFactory: () => Promise<OcrEngine> = createPageOcrEngine;
/** The started engines; a new one is made only when every one of them is busy and the limit allows. */
let engines: EngineSlot[] = [];
const waiting: Array<() => void> = [];
const remembered = new Map<string, Promise<string>>();

/** Tests and the benchmark hand in their own engine; null restores the page's Tesseract worker. */
export function setOcrEngineFactory(factory: (() => Promise<OcrEngine>) | null): void {
  engineFactory = factory ?? createPageOcrEngine;
  for (const slot of engines) clearTimeout(slot.retire);
  engines = [];
  remembered.clear();
}

/**
 * Ends an idle worker once it has started: a worker is only ever ended between reads, never while
 * it runs the engine (ending a worker in the middle of its WebAssembly can take the whole web
 * process down in the web view's engine).
 */
function retire(slot: EngineSlot): void {
  engines = engines.filter((e) => e !== slot);
  void slot.engine.then((engine) => engine.terminate()).catch(() => {});
}

function newSlot(): EngineSlot {
  const slot: EngineSlot = { engine: timeWork('ocr:start', () => engineFactory()), busy: false };
  engines.push(slot);
  return slot;
}

/**
 * Starts workers ahead of `pictures` to come (up to the limit), so that their start overlaps the
 * decoding of the first frames. Unused, a spare one ends as an idle one does.
 */
export function startOcrWorkers(pictures: number): void {
  while (engines.length < Math.min(ocrWorkerLimit(), pictures)) {
    const slot = newSlot();
    slot.engine.catch(() => (engines = engines.filter((e) => e !== slot)));
    if (engines.length > 1) slot.retire = setTimeout(() => !slot.busy && retire(slot), OCR_SPARE_WORKER_IDLE_MS);
  }
}

async function withEngine<T>(use: (engine: OcrEngine) => Promise<T>): Promise<T> {
  let slot = engines.find((e) => !e.busy);
  while (!slot && engines.length >= ocrWorkerLimit()) {
    await new Promise<void>((resolve) => waiting.push(resolve));
    slot = engines.find((e) => !e.busy);
  }
  slot ??= newSlot();
  const taken = slot;
  taken.busy = true;
  clearTimeout(taken.retire);
  try {
    const engine = await taken.engine;
    return await timeWork('ocr:read', () => use(engine), { worker: engines.indexOf(taken) });
  } catch (error) {
    // An engine that failed to start is dropped, so that the next recognition starts a new one.
    if (await taken.engine.then(() => false, () => true)) engines = engines.filter((e) => e !== taken);
    throw error;
  } finally {
    taken.busy = false;
    if (engines.indexOf(taken) > 0) taken.retire = setTimeout(() => !taken.busy && retire(taken), OCR_SPARE_WORKER_IDLE_MS);
    waiting.shift()?.();
  }
}

/** Tesseract writes Chinese with a space between every character; those spaces are not in the picture. */
export function tidyRecognizedText(text: string): string {
  return text
    .replace(/([\u3000-\u303f\u4e00-\u9fff\uff00-\uffef])[ \t]+(?=[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef])/g, '$1')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .join('\n')
    .trim();
}

async function recognize(imageDataUrl: string): Promise<string> {
  const result = await withEngine((engine) => engine.recognize(imageDataUrl));
  return tidyRecognizedText(result.data.text ?? '');
}

export async function recognizeTextFromImage({ imageDataUrl }: { imageDataUrl: string }): Promise<string> {
  let text = remembered.get(imageDataUrl);
  if (text) {
    remembered.delete(imageDataUrl);
  } else {
    text = recognize(imageDataUrl);
    const kept = text;
    kept.catch(() => remembered.get(imageDataUrl) === kept && remembered.delete(imageDataUrl));
  }
  remembered.set(imageDataUrl, text);
  while (remembered.size > OCR_REMEMBERED_PICTURES) remembered.delete(remembered.keys().next().value as string);
  try {
    return await text;
  } catch (error) {
    console.error('OCR failed:', error);
    return '';
  }
}
