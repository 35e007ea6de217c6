import { describe, expect, it, vi } from 'vitest';
import type { FrameRenderer } from '../lifecycle';
import { deferredFrameRenderer } from './deferred-frame-renderer';

function fakeRenderer() {
  const cancel = vi.fn();
  const real: FrameRenderer = {
    renderStill: vi.fn(async () => null),
    mixAudio: vi.fn(async () => null),
    startExport: vi.fn(() => ({ result: Promise.resolve(new ArrayBuffer(4)), cancel })),
  };
  return { real, cancel };
}
const exportArgs = { options: { format: 'webm', quality: 'low' }, fps: { numerator: 30, denominator: 1 }, audio: null, onProgress() {} } as unknown as Parameters<FrameRenderer['startExport']>[0];

describe('deferred frame renderer', () => {
  it('loads the real renderer once, at the first call, and hands every call to it', async () => {
    const { real } = fakeRenderer();
    const load = vi.fn(async () => real);
    const renderer = deferredFrameRenderer(load);
    expect(load).not.toHaveBeenCalled();
    await renderer.renderStill({ time: 0 as never });
    await renderer.mixAudio();
    const buffer = await renderer.startExport(exportArgs).result;
    expect(load).toHaveBeenCalledTimes(1);
    expect(real.renderStill).toHaveBeenCalledTimes(1);
    expect(real.startExport).toHaveBeenCalledWith(exportArgs);
    expect(buffer?.byteLength).toBe(4);
  });

  it('an export cancelled before the code has loaded starts nothing and yields no file; one cancelled later cancels the job', async () => {
    const { real, cancel } = fakeRenderer();
    const early = deferredFrameRenderer(async () => real).startExport(exportArgs);
    early.cancel();
    expect(await early.result).toBeNull();
    expect(real.startExport).not.toHaveBeenCalled();

    const renderer = deferredFrameRenderer(async () => real);
    const late = renderer.startExport(exportArgs);
    await late.result;
    late.cancel();
    expect(cancel).toHaveBeenCalledTimes(1);
  });

  it('a pipeline that fails to load fails that call, and the next call loads it again', async () => {
    const { real } = fakeRenderer();
    const load = vi.fn<() => Promise<FrameRenderer>>().mockRejectedValueOnce(new Error('chunk failed')).mockResolvedValue(real);
    const renderer = deferredFrameRenderer(load);
    await expect(renderer.startExport(exportArgs).result).rejects.toThrow('chunk failed');
    expect((await renderer.startExport(exportArgs).result)?.byteLength).toBe(4);
    expect(load).toHaveBeenCalledTimes(2);
  });
});
