// On-screen text of a picture: one Tesseract worker for the whole page (simplified Chinese and
// English, LSTM engine), loaded from the files the build copies into /vendor/ocr/ — nothing comes
// from the network. Recognition never fails: any error is logged and gives "".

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

let engineFactory: () => Promise<OcrEngine> = createPageOcrEngine;
let enginePromise: Promise<OcrEngine> | null = null;

/** Tests and the benchmark hand in their own engine; null restores the page's Tesseract worker. */
export function setOcrEngineFactory(factory: (() => Promise<OcrEngine>) | null): void {
  engineFactory = factory ?? createPageOcrEngine;
  enginePromise = null;
}

function getEngine(): Promise<OcrEngine> {
  if (!enginePromise) {
    enginePromise = engineFactory().catch((error) => {
      enginePromise = null;
      throw error;
    });
  }
  return enginePromise;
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

export async function recognizeTextFromImage({ imageDataUrl }: { imageDataUrl: string }): Promise<string> {
  try {
    const engine = await getEngine();
    const result = await engine.recognize(imageDataUrl);
    return tidyRecognizedText(result.data.text ?? '');
  } catch (error) {
    console.error('OCR failed:', error);
    return '';
  }
}

/** Ends the page's OCR worker; the next recognition starts a new one. */
export async function terminateOcrWorker(): Promise<void> {
  const pending = enginePromise;
  enginePromise = null;
  if (!pending) return;
  try {
    await (await pending).terminate();
  } catch {
    // a worker that never started has nothing to end
  }
}
