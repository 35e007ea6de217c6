import { afterEach, describe, expect, it, vi } from 'vitest';

const disposed = vi.fn();
const sinkBuffers = vi.fn();
vi.mock('mediabunny', () => ({
  ALL_FORMATS: [],
  BlobSource: class {},
  Input: class {
    async getPrimaryAudioTrack() {
      return { sampleRate: 32000 };
    }
    dispose = disposed;
  },
  AudioBufferSink: class {
    buffers = sinkBuffers;
  },
}));
const decodeAudioData = vi.fn();
const offlineRates: number[] = [];
vi.mock('./context', () => ({
  createOfflineContext: (_channels: number, _length: number, rate: number) => (offlineRates.push(rate), { decodeAudioData }),
}));

const { decodeFileChannels, decodeSoundBytes, isWebKitEngine, soundDecodeLimitMs, SoundDecodeTimeout } = await import('./decode');

describe('decoding a file in the desktop web view', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36', false],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0', false],
  ])('%s is WebKit: %s', (ua, expected) => {
    expect(isWebKitEngine(ua)).toBe(expected);
  });

  it('reads the whole file through the web view decoder at the track rate, never through the streamed decoder', async () => {
    const left = new Float32Array([0.1, 0.2]);
    decodeAudioData.mockResolvedValueOnce({ length: 2, sampleRate: 32000, numberOfChannels: 3, getChannelData: (c: number) => (c === 0 ? left : new Float32Array([c, c])) });
    const file = new Blob([new Uint8Array([1, 2, 3])]);
    const decoded = await decodeFileChannels(file, { webAudio: true });
    expect(offlineRates).toEqual([32000]);
    expect((decodeAudioData.mock.calls[0][0] as ArrayBuffer).byteLength).toBe(3);
    expect(decoded!.sampleRate).toBe(32000);
    expect(decoded!.channels.map((c) => [...c])).toEqual([[0.1, 0.2].map(Math.fround), [1, 1]]);
    expect(decoded!.channels[0]).not.toBe(left);
    expect(sinkBuffers).not.toHaveBeenCalled();
    expect(disposed).toHaveBeenCalledOnce();
  });
});

describe('the decode road', () => {
  const never = () => new Promise<AudioBuffer>(() => undefined);
  const sound = (length: number) => ({ length }) as AudioBuffer;
  const bytes = new ArrayBuffer(8);
  const LIMIT = soundDecodeLimitMs({ seconds: 0, bytes: 0 });

  afterEach(() => {
    decodeAudioData.mockReset();
    vi.useRealTimers();
  });

  it.each([
    [{ seconds: 20, bytes: 5 * 1024 * 1024 }, 70_000],
    [{ seconds: 0, bytes: 0 }, 30_000],
    [{ bytes: 10 * 1024 * 1024 }, 70_000],
    [{ seconds: Number.NaN, bytes: 1 }, 30_001],
  ])('a decode of %o may take %d ms', (what, ms) => {
    expect(soundDecodeLimitMs(what)).toBe(ms);
  });

  it('decodes one at a time: the next starts when the one before answers', async () => {
    vi.useFakeTimers();
    let answer!: (b: AudioBuffer) => void;
    decodeAudioData.mockReturnValueOnce(new Promise<AudioBuffer>((resolve) => (answer = resolve))).mockResolvedValueOnce(sound(2));
    const first = decodeSoundBytes(bytes, 44100, { seconds: 0 });
    const second = decodeSoundBytes(bytes, 44100, { seconds: 0 });
    await vi.advanceTimersByTimeAsync(LIMIT / 4);
    expect(decodeAudioData).toHaveBeenCalledTimes(1);
    answer(sound(1));
    expect(await first).toEqual(sound(1));
    expect(await second).toEqual(sound(2));
    expect(decodeAudioData).toHaveBeenCalledTimes(2);
  });

  it('asks once more, by a fresh context, a decode that has not answered by half its limit', async () => {
    vi.useFakeTimers();
    decodeAudioData.mockReturnValueOnce(never()).mockResolvedValueOnce(sound(3)).mockResolvedValueOnce(sound(4));
    const rates = offlineRates.length;
    const stalled = decodeSoundBytes(bytes, 48000, { seconds: 0 });
    const next = decodeSoundBytes(bytes, 48000, { seconds: 0 });
    await vi.advanceTimersByTimeAsync(LIMIT / 2 - 1);
    expect(decodeAudioData).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await stalled).toEqual(sound(3));
    expect(offlineRates.slice(rates, rates + 2)).toEqual([48000, 48000]);
    // The abandoned first attempt does not hold the turn.
    expect(await next).toEqual(sound(4));
  });

  it('takes the first attempt when it answers after the second was asked', async () => {
    vi.useFakeTimers();
    let late!: (b: AudioBuffer) => void;
    decodeAudioData.mockReturnValueOnce(new Promise<AudioBuffer>((resolve) => (late = resolve))).mockReturnValueOnce(never());
    const pending = decodeSoundBytes(bytes, 44100, { seconds: 0 });
    await vi.advanceTimersByTimeAsync(LIMIT / 2 + 100);
    expect(decodeAudioData).toHaveBeenCalledTimes(2);
    late(sound(5));
    expect(await pending).toEqual(sound(5));
  });

  it('fails with its limit and source when neither attempt answers, and frees the turn', async () => {
    vi.useFakeTimers();
    decodeAudioData.mockReturnValueOnce(never()).mockReturnValueOnce(never()).mockResolvedValueOnce(sound(6));
    const stalled = decodeSoundBytes(bytes, 44100, { seconds: 10, source: 'clip1.mp4' });
    const failure = expect(stalled).rejects.toThrow(new SoundDecodeTimeout('clip1.mp4', 50_000));
    const next = decodeSoundBytes(bytes, 44100, { seconds: 0 });
    await vi.advanceTimersByTimeAsync(50_000 - 1);
    expect(decodeAudioData).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    await failure;
    await expect(stalled).rejects.toMatchObject({ limitMs: 50_000, source: 'clip1.mp4', message: '音频解码超过 50 秒未完成（clip1.mp4）' });
    expect(await next).toEqual(sound(6));
  });

  it('fails at once, without a second attempt, on the decoder\'s own error', async () => {
    decodeAudioData.mockRejectedValueOnce(new Error('bad data'));
    await expect(decodeSoundBytes(bytes, 44100)).rejects.toThrow('bad data');
    expect(decodeAudioData).toHaveBeenCalledTimes(1);
  });
});
