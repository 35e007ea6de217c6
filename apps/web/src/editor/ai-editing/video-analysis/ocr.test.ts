import { afterEach, describe, expect, it, vi } from 'vitest';
import { ocrAssetUrls, recognizeTextFromImage, setOcrEngineFactory, tidyRecognizedText } from './ocr';

afterEach(() => setOcrEngineFactory(null));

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
});
