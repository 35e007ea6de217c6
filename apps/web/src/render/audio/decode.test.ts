import { describe, expect, it, vi } from 'vitest';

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

const { decodeFileChannels, isWebKitEngine } = await import('./decode');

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
