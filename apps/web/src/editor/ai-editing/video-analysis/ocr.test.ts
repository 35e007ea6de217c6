import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  OCR_SPARE_WORKER_IDLE_MS,
  ocrAssetUrls,
  ocrWorkerLimit,
  recognizeTextFromImage,
  setOcrEngineFactory,
  startOcrWorkers,
  tidyRecognizedText,
  type OcrEngine,
} from './ocr';

afterEach(() => {
  setOcrEngineFactory(null);
  vi.unstubAllGlobals();
});

describe('OCR step', () => {
  it.each([
    ['今 日 特 价\nOPEN SALE\n', '今日特价\nOPEN SALE'],
    ['  价格 ： 99 元 \n\n', '价格： 99 元'],
    ['Hello world', 'Hello world'],
  ])('tidies %j', (raw, expected) => {
    expect(tidyRecognizedText(raw)).toBe(expected);
  });

  it('points every file at the page origin', () => {
    expect(ocrAssetUrls('zentu://localhost/')).toEqual({
      workerPath: 'zentu://localhost/vendor/ocr/worker.min.js',
      corePath: 'zentu://localhost/vendor/ocr/core',
      langPath: 'zentu://localhost/vendor/ocr/lang',
    });
  });

  it('never fails: an engine error gives "" and the next call starts a new engine', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const factory = vi.fn()
      .mockRejectedValueOnce(new Error('no worker'))
      .mockResolvedValue({ recognize: async () => ({ data: { text: ' 你 好 ' } }), terminate: async () => {} });
    setOcrEngineFactory(factory);
    expect(await recognizeTextFromImage({ imageDataUrl: 'data:,' })).toBe('');
    expect(errors).toHaveBeenCalledWith('OCR failed:', expect.any(Error));
    expect(await recognizeTextFromImage({ imageDataUrl: 'data:,' })).toBe('你好');
    expect(await recognizeTextFromImage({ imageDataUrl: 'data:,' })).toBe('你好');
    expect(factory).toHaveBeenCalledTimes(2);
    errors.mockRestore();
  });

  it.each([[undefined, 1], [1, 1], [2, 1], [4, 1], [8, 2], [12, 3], [32, 3]])('%s processors give %s OCR workers', (processors, workers) => {
    expect(ocrWorkerLimit(processors)).toBe(workers);
  });

  it('reads pictures side by side on up to the worker limit, each worker one picture at a time, every text to its picture', async () => {
    vi.stubGlobal('navigator', { hardwareConcurrency: 12 });
    const engines: OcrEngine[] = [];
    const pending: Array<() => void> = [];
    setOcrEngineFactory(async () => {
      let busy = false;
      const engine: OcrEngine = {
        recognize: (image) => {
          if (busy) throw new Error('one worker given two pictures at once');
          busy = true;
          return new Promise((resolve) => pending.push(() => { busy = false; resolve({ data: { text: `text of ${image}` } }); }));
        },
        terminate: async () => {},
      };
      engines.push(engine);
      return engine;
    });
    const pictures = Array.from({ length: 7 }, (_, i) => `p${i}`);
    const reads = pictures.map((imageDataUrl) => recognizeTextFromImage({ imageDataUrl }));
    await vi.waitFor(() => expect(pending).toHaveLength(3));
    for (let done = 0; done < pictures.length; done += 1) {
      await vi.waitFor(() => expect(pending.length).toBeGreaterThan(0));
      pending.shift()!();
    }
    expect(await Promise.all(reads)).toEqual(pictures.map((p) => `text of ${p}`));
    expect(engines).toHaveLength(3);
  });

  it('reads a picture once however often it is asked for, and ends the spare workers once idle', async () => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal('navigator', { hardwareConcurrency: 12 });
      const recognize = vi.fn(async (image: string) => ({ data: { text: `text of ${image}` } }));
      const terminate = vi.fn(async () => {});
      setOcrEngineFactory(async () => ({ recognize, terminate }));
      const pictures = ['a', 'b', 'a', 'c', 'a'];
      const texts = await Promise.all(pictures.map((imageDataUrl) => recognizeTextFromImage({ imageDataUrl })));
      expect(texts).toEqual(pictures.map((p) => `text of ${p}`));
      expect(recognize).toHaveBeenCalledTimes(3);
      await vi.advanceTimersByTimeAsync(OCR_SPARE_WORKER_IDLE_MS);
      expect(terminate).toHaveBeenCalledTimes(2); // three pictures took three workers; the first stays
    } finally {
      vi.useRealTimers();
    }
  });

  it('starts workers ahead of the pictures, no more than the limit, and ends the unused spares once idle', async () => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal('navigator', { hardwareConcurrency: 8 });
      const terminate = vi.fn(async () => {});
      const factory = vi.fn(async () => ({ recognize: async (image: string) => ({ data: { text: image } }), terminate }));
      setOcrEngineFactory(factory);
      startOcrWorkers(16);
      expect(factory).toHaveBeenCalledTimes(2);
      expect(await recognizeTextFromImage({ imageDataUrl: 'x' })).toBe('x');
      expect(factory).toHaveBeenCalledTimes(2);
      await vi.advanceTimersByTimeAsync(OCR_SPARE_WORKER_IDLE_MS);
      expect(terminate).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
