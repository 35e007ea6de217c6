import { afterEach, describe, expect, it, vi } from 'vitest';
import type { VideoSample } from 'mediabunny';
import type { YuvPicture } from '@/base/wasm/compositor-types';
import { DECODE_AHEAD, DecodedFrame, planarLayoutOf, pooledFrames, UNTAGGED_MATRIX, VideoCache, type OpenVideoSource } from './video-cache';

const FPS = 30;
const FRAMES = 900; // 30 s

/**
 * A fake decoder: frame i at i/30 s, each taking `decodeMs` (none by default); counts the streams
 * opened (seeks), frames decoded, planes copied and frames not yet closed.
 */
function fakeOpener({ fail, decodeMs }: { fail?: () => boolean; decodeMs?: number } = {}) {
  const stats = { opens: 0, seeks: 0, decoded: 0, copies: 0, disposed: 0, open: 0 };
  const copyPlanes = async () => {
    stats.copies++;
    return { width: 4, height: 4 } as YuvPicture;
  };
  const open: OpenVideoSource = async () => {
    stats.opens++;
    if (fail?.()) throw new Error('No video track found');
    return {
      async *frames(start: number) {
        stats.seeks++;
        for (let i = Math.floor(start * FPS + 1e-9); i < FRAMES; i++) {
          if (decodeMs) await new Promise((resolve) => setTimeout(resolve, decodeMs));
          stats.decoded++;
          stats.open++;
          yield new DecodedFrame({ width: 4, height: 4, index: i } as unknown as OffscreenCanvas, 4, 4, i / FPS, 1 / FPS, () => stats.open--, copyPlanes);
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
/** The frame's index; the caller's hold is let go, as a render does once its textures are synced. */
const indexOf = (frame: DecodedFrame | null) => {
  frame?.release();
  return frame ? Math.round(frame.timestamp * FPS) : null;
};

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

  it('answers a time exactly at the start of a frame with that frame, not the one before whose end rounds past it', async () => {
    // Each next frame still decoding when it is asked for, as when stepping frame by frame.
    const { open } = fakeOpener({ decodeMs: 5 });
    const cache = new VideoCache(open);
    const shown: number[] = [];
    for (let i = 880; i < 900; i++) shown.push(indexOf(await cache.getFrameAt({ mediaId: 'm', file, time: i / FPS }))!);
    expect(shown).toEqual(Array.from({ length: 20 }, (_, n) => 880 + n));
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
      expect(first!.source).not.toBe(second!.source);
      expect([indexOf(first), indexOf(second)]).toEqual([f, f + 150]);
    }
  });

  it('serves a clip opened ahead from its decoded first frame and planes, without opening, seeking or decoding again', async () => {
    const { open, stats } = fakeOpener();
    const cache = new VideoCache(open);
    cache.prepare({ mediaId: 'next', file, time: 2 });
    await vi.waitFor(() => expect([stats.copies, stats.decoded]).toEqual([1, 1 + DECODE_AHEAD]));
    const first = await cache.getFrameAt({ mediaId: 'next', file, time: 2 });
    expect(first!.planes).not.toBeNull(); // copied ahead: the render does not wait for it
    expect(indexOf(first)).toBe(60);
    expect([stats.opens, stats.seeks, stats.decoded, stats.copies]).toEqual([1, 1, 1 + DECODE_AHEAD, 1]);
    expect(indexOf(await cache.getFrameAt({ mediaId: 'next', file, time: 2.1 }))).toBe(63);
    expect(stats.seeks).toBe(1);
  });

  it('opens one media ahead at a time, keeps one, and leaves the media on screen reading on', async () => {
    const { open, stats } = fakeOpener();
    const cache = new VideoCache(open);
    /** Waits for the `n`th media opened ahead to have its first picture's planes copied. */
    const settled = (n: number) => vi.waitFor(() => expect(stats.copies).toBe(n));
    expect(indexOf(await cache.getFrameAt({ mediaId: 'now', file, time: 5 }))).toBe(150);
    cache.prepare({ mediaId: 'x', file, time: 0 });
    cache.prepare({ mediaId: 'y', file, time: 0 }); // "x" still opens: ignored
    await settled(1);
    cache.prepare({ mediaId: 'x', file, time: 0 }); // asked again on the next frame: already there
    expect([stats.opens, stats.seeks]).toEqual([2, 2]);
    expect(indexOf(await cache.getFrameAt({ mediaId: 'now', file, time: 5 + 1 / FPS }))).toBe(151);

    // Another clip comes up before "x" was shown: "x" goes.
    cache.prepare({ mediaId: 'y', file, time: 0 });
    await settled(2);
    expect([stats.opens, stats.disposed, cache.getStats().totalSinks]).toEqual([3, 1, 2]);
    // "y" was shown: it stays beside the next one.
    indexOf(await cache.getFrameAt({ mediaId: 'y', file, time: 0 }));
    cache.prepare({ mediaId: 'z', file, time: 0 });
    await settled(3);
    expect([stats.disposed, cache.getStats().totalSinks]).toEqual([1, 3]);
    // Playing stopped before "z" was shown: it goes, the media shown stay.
    cache.releasePrepared();
    expect([stats.disposed, cache.getStats().totalSinks]).toEqual([2, 2]);
  });

  it('drops a media that fails to open ahead, and its request opens it again', async () => {
    let failing = true;
    const { open, stats } = fakeOpener({ fail: () => failing });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const cache = new VideoCache(open);
    cache.prepare({ mediaId: 'm', file, time: 0 });
    await vi.waitFor(() => expect(stats.opens).toBe(1));
    await new Promise((r) => setTimeout(r, 0));
    expect(cache.getStats().totalSinks).toBe(0);
    failing = false;
    expect(indexOf(await cache.getFrameAt({ mediaId: 'm', file, time: 0 }))).toBe(0);
    expect(stats.opens).toBe(2);
  });

  describe('a spare decoder for a cut into another part of an open media', () => {
    /** A cache playing media "m" at 9 s (frame 270), as the first piece of a split clip does. */
    async function playing(opener = fakeOpener()) {
      const cache = new VideoCache(opener.open);
      const get = (frame: number) => cache.getFrameAt({ mediaId: 'm', file, time: (frame + 0.5) / FPS });
      for (let f = 270; f < 275; f++) expect(indexOf(await get(f))).toBe(f);
      return { cache, get, stats: opener.stats };
    }

    it('is readied at the second piece and taken over at the cut, which then needs no seek or decode, and the old decoder closes', async () => {
      const { cache, get, stats } = await playing();
      await cache.prepare({ mediaId: 'm', file, time: 537.5 / FPS });
      expect([stats.opens, stats.seeks, stats.copies]).toEqual([2, 2, 1]);
      expect(cache.getStats().totalSinks).toBe(2);
      // The first piece plays on from its own decoder.
      for (let f = 275; f < 300; f++) expect(indexOf(await get(f))).toBe(f);
      const decoded = stats.decoded;
      const first = await get(537);
      expect(first!.planes).not.toBeNull(); // copied ahead
      expect(indexOf(first)).toBe(537);
      expect(indexOf(await get(539))).toBe(539);
      expect([stats.opens, stats.seeks, stats.disposed]).toEqual([2, 2, 1]);
      expect(stats.decoded - decoded).toBeLessThanOrEqual(2); // the decode-ahead window refilling, nothing more
      expect(cache.getStats().totalSinks).toBe(1);
      cache.clearAll();
      await new Promise((r) => setTimeout(r, 0));
      expect(stats.open).toBe(0);
    });

    it('still readying when the cut comes, is waited for rather than the same seek done again on the own decoder', async () => {
      const { cache, get, stats } = await playing();
      void cache.prepare({ mediaId: 'm', file, time: 537.5 / FPS });
      expect(indexOf(await get(538))).toBe(538);
      expect([stats.opens, stats.seeks, stats.disposed, cache.getStats().totalSinks]).toEqual([2, 2, 1, 1]);
    });

    it('is left aside when the media\'s own decoder already holds the frame asked for', async () => {
      const { cache, get, stats } = await playing();
      await cache.prepare({ mediaId: 'm', file, time: 275.5 / FPS });
      expect(indexOf(await get(275))).toBe(275);
      expect([stats.seeks, stats.disposed, cache.getStats().totalSinks]).toEqual([2, 0, 2]);
      // Playing stopped: what was readied goes.
      cache.releasePrepared();
      expect([stats.disposed, cache.getStats().totalSinks]).toEqual([1, 1]);
    });

    it('is one at a time: a prepare while one readies is ignored, a later one replaces it, and clearing the media drops it', async () => {
      const { cache, stats } = await playing();
      const first = cache.prepare({ mediaId: 'm', file, time: 20 });
      await cache.prepare({ mediaId: 'm', file, time: 25 });
      await first;
      expect([stats.opens, stats.copies]).toEqual([2, 1]);
      await cache.prepare({ mediaId: 'm', file, time: 20 }); // the same again: nothing to do
      expect(stats.opens).toBe(2);
      await cache.prepare({ mediaId: 'm', file, time: 25 });
      expect([stats.opens, stats.disposed, cache.getStats().totalSinks]).toEqual([3, 1, 2]);
      cache.clearVideo({ mediaId: 'm' });
      expect([stats.disposed, cache.getStats().totalSinks]).toEqual([3, 0]);
    });

    it('that fails to open, or is dropped while it opens, closes, and the cut seeks as before', async () => {
      let failing = false;
      const { cache, get, stats } = await playing(fakeOpener({ fail: () => failing }));
      failing = true;
      await cache.prepare({ mediaId: 'm', file, time: 20 });
      failing = false;
      expect(cache.getStats().totalSinks).toBe(1);
      const dropped = cache.prepare({ mediaId: 'm', file, time: 20 });
      cache.releasePrepared();
      await dropped;
      expect([stats.opens, stats.disposed, cache.getStats().totalSinks]).toEqual([3, 1, 1]);
      expect(indexOf(await get(600))).toBe(600);
      expect(stats.seeks).toBe(2);
    });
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

  it('closes every frame it no longer needs, and none a caller still holds', async () => {
    const { open, stats } = fakeOpener();
    const cache = new VideoCache(open);
    const get = (time: number, exact = false) => cache.getFrameAt({ mediaId: 'm', file, time, exact });
    // Playback, a jump ahead, a jump back and an overtaken scrub.
    for (let i = 0; i < 60; i++) indexOf(await get((i + 0.5) / FPS));
    indexOf(await get(5));
    indexOf(await get(1));
    const [stale, fresh] = await Promise.all([get(2), get(7)]);
    indexOf(stale);
    indexOf(fresh);
    await Promise.resolve();
    // The current frame and the decode-ahead window are all that stays open.
    expect(stats.open).toBeLessThanOrEqual(4);

    // A frame still held by a render survives the cache moving past it, then closes on release.
    const held = await get(7.5, true);
    for (let i = 0; i < 10; i++) indexOf(await get(8 + i / FPS, true));
    expect(held!.isClosed).toBe(false);
    held!.release();
    expect(held!.isClosed).toBe(true);

    cache.clearAll();
    await new Promise((r) => setTimeout(r, 0));
    expect(stats.open).toBe(0);
  });

  it('lets a frame decoded for a media cleared meanwhile go at once', async () => {
    const { open, stats } = fakeOpener();
    const cache = new VideoCache(open);
    const pending = cache.getFrameAt({ mediaId: 'm', file, time: 0 });
    cache.clearVideo({ mediaId: 'm' });
    indexOf(await pending);
    await new Promise((r) => setTimeout(r, 0));
    expect(stats.open).toBe(0);
  });

  it('draws a decoded sample only when its picture is read, and reuses the canvas once its frame closes', () => {
    vi.stubGlobal('OffscreenCanvas', class {
      constructor(public width: number, public height: number) {}
      getContext() {
        return { clearRect: () => {} };
      }
    });
    const log: string[] = [];
    const sample = (i: number) =>
      ({ displayWidth: 8, displayHeight: 4, hasAlpha: false, timestamp: i / FPS, duration: 1 / FPS, draw: () => log.push(`draw ${i}`), close: () => log.push(`close ${i}`) }) as unknown as VideoSample;
    const frameOf = pooledFrames();
    const [skipped, shown] = [frameOf(sample(0)), frameOf(sample(1))];
    const canvas = shown.source;
    expect(shown.source).toBe(canvas);
    skipped.release();
    shown.release();
    expect(log).toEqual(['draw 1', 'close 0', 'close 1']);
    expect(frameOf(sample(2)).source).toBe(canvas);
    vi.unstubAllGlobals();
  });

  it.each([
    ['is drawn again until it shows', 2, null],
    ['fails its render when it never shows', Infinity, 'The decoded video picture at 0.033 s could not be drawn'],
  ] as const)('an opaque picture the web view left transparent %s', async (_, blankDraws, error) => {
    // A canvas whose alpha at the middle is what the last draw left there.
    let alpha = 0;
    vi.stubGlobal('OffscreenCanvas', class {
      constructor(public width: number, public height: number) {}
      getContext() {
        return { clearRect: () => {}, getImageData: () => ({ data: [0, 0, 0, alpha] }) };
      }
    });
    let draws = 0;
    const sample = {
      displayWidth: 8, displayHeight: 4, hasAlpha: false, timestamp: 1 / FPS, duration: 1 / FPS,
      draw: () => (alpha = ++draws > blankDraws ? 255 : 0),
      close: () => {},
    } as unknown as VideoSample;
    const frame = pooledFrames()(sample);
    vi.useFakeTimers();
    try {
      const painted = frame.whenPainted();
      const settled = painted.then(() => null, (e: Error) => e.message);
      await vi.runAllTimersAsync();
      expect(await settled).toBe(error);
      expect(alpha).toBe(error ? 0 : 255);
      expect(draws).toBe(error ? 40 : 3);
    } finally {
      vi.useRealTimers();
      frame.release();
      vi.unstubAllGlobals();
    }
  });

  describe('decoded planes', () => {
    const LAYOUT = [{ offset: 0, stride: 8 }, { offset: 32, stride: 4 }, { offset: 40, stride: 4 }];
    /** An 8 x 4 decoded sample; `copyTo` fills the bytes with `fill` (or fails) and says where the planes went. */
    const planarSample = (log: string[], fill: number, extra: Record<string, unknown> = {}) =>
      ({
        format: 'I420',
        visibleRect: { x: 0, y: 0, width: 8, height: 4 },
        displayWidth: 8,
        displayHeight: 4,
        rotation: 0,
        flip: false,
        hasAlpha: false,
        colorSpace: { matrix: 'bt709', fullRange: false },
        timestamp: 0,
        duration: 1 / FPS,
        allocationSize: () => 48,
        copyTo: async (dest: Uint8Array) => {
          log.push(`copy ${fill}`);
          if (fill < 0) throw new Error('copy failed');
          dest.fill(fill);
          return LAYOUT;
        },
        draw: () => log.push(`draw ${fill}`),
        close: () => log.push(`close ${fill}`),
        ...extra,
      }) as unknown as VideoSample;

    it('copies a planar picture once when its planes are first asked for, never draws it, and reuses the buffer once the frame closes', async () => {
      const log: string[] = [];
      const frameOf = pooledFrames();
      const first = frameOf(planarSample(log, 7));
      expect(first.planes).toBeNull();
      const planes = await first.readPlanes();
      expect(await first.readPlanes()).toBe(planes);
      expect(planes).toMatchObject({ format: 'I420', width: 8, height: 4, matrix: 'bt709', fullRange: false, planes: LAYOUT });
      expect([...planes!.data]).toEqual(new Array(48).fill(7));
      expect(first.planes).toBe(planes);
      const buffer = planes!.data.buffer;
      first.release();
      expect(first.planes).toBeNull();
      const second = await frameOf(planarSample(log, 9)).readPlanes();
      expect(second!.data.buffer).toBe(buffer);
      expect(second!.data[0]).toBe(9);
      expect(log).toEqual(['copy 7', 'close 7', 'copy 9']);
    });

    it('draws the picture instead when the copy fails, or when the frame is already closed', async () => {
      vi.stubGlobal('OffscreenCanvas', class {
        constructor(public width: number, public height: number) {}
        getContext() {
          return { clearRect: () => {} };
        }
      });
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      const log: string[] = [];
      const frameOf = pooledFrames();
      const failing = frameOf(planarSample(log, -1));
      expect(await failing.readPlanes()).toBeNull();
      expect(failing.source).toBeTruthy();
      expect(warn).toHaveBeenCalledTimes(1);
      const closed = frameOf(planarSample(log, 3));
      closed.release();
      expect(await closed.readPlanes()).toBeNull();
      expect(log).toEqual(['copy -1', 'draw -1', 'close 3']);
      vi.unstubAllGlobals();
    });

    it.each([
      ['BT.709, limited', {}, { format: 'I420', matrix: 'bt709', fullRange: false }],
      ['NV12 of an untagged stream', { format: 'NV12', colorSpace: { matrix: null, fullRange: null } }, { format: 'NV12', matrix: UNTAGGED_MATRIX, fullRange: false }],
      ['BT.601 (bt470bg), full range', { colorSpace: { matrix: 'bt470bg', fullRange: true } }, { format: 'I420', matrix: 'bt601', fullRange: true }],
      ['BT.601 (smpte170m)', { colorSpace: { matrix: 'smpte170m', fullRange: false } }, { format: 'I420', matrix: 'bt601', fullRange: false }],
      ['RGBA', { format: 'RGBA' }, null],
      ['with alpha', { format: 'I420A' }, null],
      ['an unknown format', { format: null }, null],
      ['a matrix it does not convert', { colorSpace: { matrix: 'bt2020-ncl', fullRange: false } }, null],
      ['turned', { rotation: 90, displayWidth: 4, displayHeight: 8 }, null],
      ['mirrored', { flip: true }, null],
      ['with non-square pixels', { displayWidth: 16 }, null],
    ])('takes the planes of a picture %s only when the compositor converts them itself', (_name, extra, expected) => {
      expect(planarLayoutOf(planarSample([], 0, extra))).toEqual(expected);
    });
  });
});
