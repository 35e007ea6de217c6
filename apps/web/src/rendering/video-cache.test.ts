import { afterEach, describe, expect, it, vi } from 'vitest';
import { VideoCache, type DecodedFrame, type OpenVideoSource } from './video-cache';

const FPS = 30;
const FRAMES = 300; // 10 s

/** A fake decoder: frame i at i/30 s; counts the streams opened (seeks) and frames decoded. */
function fakeOpener({ fail }: { fail?: () => boolean } = {}) {
  const stats = { opens: 0, seeks: 0, decoded: 0, disposed: 0 };
  const open: OpenVideoSource = async () => {
    stats.opens++;
    if (fail?.()) throw new Error('No video track found');
    return {
      async *frames(start: number) {
        stats.seeks++;
        for (let i = Math.floor(start * FPS + 1e-9); i < FRAMES; i++) {
          stats.decoded++;
          yield { canvas: { width: 4, height: 4, index: i } as unknown as OffscreenCanvas, timestamp: i / FPS, duration: 1 / FPS };
        }
      },
      dispose: () => {
        stats.disposed++;
      },
    };
  };
  return { open, stats };
}

const file = {} as File;
const indexOf = (frame: DecodedFrame | null) => (frame ? Math.round(frame.timestamp * FPS) : null);

afterEach(() => vi.restoreAllMocks());

describe('VideoCache', () => {
  it('reads forward through one stream during playback and seeks on jumps back or of 2 s or more', async () => {
    const { open, stats } = fakeOpener();
    const cache = new VideoCache(open);
    const get = (time: number) => cache.getFrameAt({ mediaId: 'm', file, time });
    for (let i = 0; i < 45; i++) expect(indexOf(await get((i + 0.5) / FPS))).toBe(i);
    expect(stats.seeks).toBe(1);
    expect(indexOf(await get(44.5 / FPS + 1.5))).toBe(89); // 1.5 s ahead: forward
    expect(stats.seeks).toBe(1);
    expect(indexOf(await get(89.5 / FPS + 2.5))).toBe(164); // 2.5 s ahead: seek
    expect(indexOf(await get(0.5 / FPS))).toBe(0); // backwards: seek
    expect(stats.seeks).toBe(3);
  });

  it('answers an overtaken preview request from the current frame, but decodes every exact request', async () => {
    const { open } = fakeOpener();
    const cache = new VideoCache(open);
    await cache.getFrameAt({ mediaId: 'm', file, time: 0 });
    const a = cache.getFrameAt({ mediaId: 'm', file, time: 3 });
    const b = cache.getFrameAt({ mediaId: 'm', file, time: 6 });
    expect([indexOf(await a), indexOf(await b)]).toEqual([0, 180]);

    // Export at a 3-frame stride, two clips of one media at different times: each gets its own frame.
    const exact = (time: number) => cache.getFrameAt({ mediaId: 'm', file, time, exact: true });
    for (let f = 0; f < 30; f += 3) {
      const [first, second] = await Promise.all([exact((f + 0.5) / FPS), exact((f + 150.5) / FPS)]);
      expect([indexOf(first), indexOf(second)]).toEqual([f, f + 150]);
      expect(first!.canvas).not.toBe(second!.canvas);
    }
  });

  it('does not keep a failed decoder: the next request opens again', async () => {
    let failing = true;
    const { open, stats } = fakeOpener({ fail: () => failing });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const cache = new VideoCache(open);
    await expect(cache.getFrameAt({ mediaId: 'm', file, time: 0 })).rejects.toThrow('No video track found');
    failing = false;
    expect(indexOf(await cache.getFrameAt({ mediaId: 'm', file, time: 0 }))).toBe(0);
    expect(stats.opens).toBe(2);
  });

  it('closes the least recently used decoders beyond its bound', async () => {
    const { open, stats } = fakeOpener();
    const cache = new VideoCache(open, 2);
    for (const id of ['a', 'b', 'a', 'c']) await cache.getFrameAt({ mediaId: id, file, time: 0 });
    await Promise.resolve();
    expect(cache.getStats().totalSinks).toBe(2);
    expect(stats.disposed).toBe(1);
    // "b" was the least recent; asking again reopens it.
    await cache.getFrameAt({ mediaId: 'b', file, time: 0 });
    expect(stats.opens).toBe(4);
    cache.clearAll();
    expect(cache.getStats()).toEqual({ totalSinks: 0, activeSinks: 0, cachedFrames: 0 });
  });
});
