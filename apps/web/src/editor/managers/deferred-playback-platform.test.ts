import { describe, expect, it, vi } from 'vitest';
import type { AudioClipSource } from '@/render/audio/candidates';
import { deferredPlaybackPlatform } from './deferred-playback-platform';

describe('the deferred playback platform', () => {
  it('loads the decoders once, at the first decode; a failed load is tried again; clear and timers need none', async () => {
    const real = { getSink: vi.fn(async () => null), getPreparedBuffer: vi.fn(async () => null), clear: vi.fn() };
    const load = vi
      .fn()
      .mockRejectedValueOnce(new Error('chunk failed'))
      .mockResolvedValue({ ...real, setInterval: vi.fn(), clearInterval: vi.fn(), sleep: vi.fn() });
    const platform = deferredPlaybackPlatform(load);
    platform.clear();
    await platform.sleep(0);
    platform.clearInterval(platform.setInterval(() => {}, 1000));
    expect(load).not.toHaveBeenCalled();

    const clip = { sourceKey: 'a' } as AudioClipSource;
    await expect(platform.getSink(clip)).rejects.toThrow('chunk failed');
    await Promise.all([platform.getSink(clip), platform.getPreparedBuffer({} as BaseAudioContext, clip)]);
    expect(load).toHaveBeenCalledTimes(2);
    expect(real.getSink).toHaveBeenCalledWith(clip);
    platform.clear();
    expect(real.clear).toHaveBeenCalledOnce();
  });
});
