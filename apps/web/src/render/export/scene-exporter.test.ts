import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { RootNode } from '@/render/rendering/scene';

const log: string[] = [];
const videoAdds: Array<[number, number, unknown]> = [];
const state: { buffer: ArrayBuffer | null; audioCodec?: string; videoCodec?: string; format?: string } = { buffer: null };

vi.mock('mediabunny', () => {
  class BufferTarget {
    get buffer() {
      return state.buffer;
    }
  }
  class Output {
    constructor({ format }: { format: { name: string } }) {
      state.format = format.name;
    }
    addVideoTrack() {}
    addAudioTrack() {}
    async start() {
      log.push('start');
    }
    async cancel() {
      log.push('cancel');
    }
    async finalize() {
      log.push('finalize');
    }
  }
  // Each added frame records what the picture canvas shows at that moment.
  class CanvasSource {
    constructor(
      readonly canvas: { shown: number },
      { codec }: { codec: string },
    ) {
      state.videoCodec = codec;
    }
    async add(timestamp: number, duration: number) {
      videoAdds.push([timestamp, duration, this.canvas.shown]);
    }
    close() {
      log.push('video-close');
    }
  }
  class EncodedAudioPacketSource {
    constructor(codec: string) {
      state.audioCodec = codec;
    }
    async add(packet: { timestamp: number }, meta?: { decoderConfig: { codec: string } }) {
      log.push(meta ? `audio-add ${packet.timestamp} ${meta.decoderConfig.codec}` : `audio-add ${packet.timestamp}`);
    }
    close() {
      log.push('audio-close');
    }
  }
  class EncodedPacket {
    constructor(
      readonly data: Uint8Array,
      readonly type: string,
      readonly timestamp: number,
      readonly duration: number,
    ) {}
  }
  return {
    BufferTarget,
    Output,
    CanvasSource,
    EncodedAudioPacketSource,
    EncodedPacket,
    Mp4OutputFormat: class { name = 'mp4'; },
    WebMOutputFormat: class { name = 'webm'; },
    QUALITY_LOW: 'low',
    QUALITY_MEDIUM: 'medium',
    QUALITY_HIGH: 'high',
    QUALITY_VERY_HIGH: 'very_high',
  };
});

const { SceneExporter, pictureCanvas, chooseAudioCodec } = await import('./scene-exporter');
const { ticksPerFrameOf } = await import('./options');

const tree = (seconds: number) => ({ duration: Math.round(seconds * 120000) }) as unknown as RootNode;

function exporter(opts: { fps?: { numerator: number; denominator: number }; format?: 'mp4' | 'webm'; audio?: boolean } = {}) {
  const times: number[] = [];
  // Every picture is new except the ones at the listed times, which repeat the one before.
  const renderer = {
    repeatAt: new Set<number>(),
    renderPixels: async ({ time }: { time: number }) => {
      times.push(time);
      return { pixels: renderer.repeatAt.has(time) ? null : new Uint8Array([time % 256]), width: 16, height: 16 };
    },
  };
  const audioBuffer = opts.audio ? ({ sampleRate: 48000, numberOfChannels: 2, length: 2048, copyFromChannel() {} } as unknown as AudioBuffer) : null;
  // Two 20 ms Opus packets, or two AAC packets, whatever the input.
  const createAudioEncoder = (init: AudioEncoderInit) => ({
    configure() {},
    encode() {},
    async flush() {
      for (let i = 0; i < 2; i++) {
        const chunk = { byteLength: 1, timestamp: 0, duration: 0, copyTo: (d: Uint8Array) => d.set([31 << 3]) };
        init.output(chunk as unknown as EncodedAudioChunk, (i === 0 ? { decoderConfig: { codec: 'opus', sampleRate: 48000, numberOfChannels: 2 } } : undefined) as EncodedAudioChunkMetadata);
      }
    },
    close() {},
    encodeQueueSize: 0,
    state: 'configured',
  });
  const instance = new SceneExporter({
    width: 16,
    height: 16,
    fps: opts.fps ?? { numerator: 30, denominator: 1 },
    format: opts.format ?? 'mp4',
    quality: 'high',
    shouldIncludeAudio: opts.audio,
    audioBuffer,
    renderer,
    createAudioEncoder,
  });
  const progress: number[] = [];
  instance.on('progress', (p) => progress.push(p));
  return { instance, times, progress, renderer };
}

vi.stubGlobal('AudioData', class {
  close() {}
});
// The picture canvas of the export: putImageData records the first byte of the picture.
vi.stubGlobal('ImageData', class {
  constructor(readonly data: Uint8ClampedArray) {}
});
vi.stubGlobal('document', {
  createElement: () => {
    const canvas = { shown: -1, getContext: () => ({ putImageData: (image: { data: Uint8ClampedArray }) => (canvas.shown = image.data[0]) }) };
    return canvas;
  },
});

beforeEach(() => {
  log.length = 0;
  videoAdds.length = 0;
  state.buffer = new ArrayBuffer(8);
  state.audioCodec = undefined;
});

describe('SceneExporter', () => {
  it.each([
    [{ numerator: 30000, denominator: 1001 }, 4004],
    [{ numerator: 7, denominator: 1 }, 17143],
    [{ numerator: 30, denominator: 1 }, 4000],
  ])('steps %o frames by %i ticks', (fps, ticks) => {
    expect(ticksPerFrameOf(fps)).toBe(ticks);
  });

  it('renders whole frames in tick steps, reports progress 0..(n-1)/n then 1, and writes the bytes', async () => {
    const { instance, times, progress } = exporter();
    const complete = vi.fn();
    instance.on('complete', complete);
    const bytes = await instance.export({ rootNode: tree(10.01) });
    expect(times).toHaveLength(300);
    expect(times.slice(0, 3)).toEqual([0, 4000, 8000]);
    expect(videoAdds[1].slice(0, 2)).toEqual([4000 / 120000, 1 / 30]);
    expect(progress).toEqual([...Array.from({ length: 300 }, (_, i) => i / 300), 1]);
    expect(bytes).toBe(state.buffer);
    expect(complete).toHaveBeenCalledWith(state.buffer);
    expect(log).toEqual(['start', 'video-close', 'finalize']);
    expect(state.videoCodec).toBe('avc');
  });

  it('an unchanged picture is encoded again from the previous picture, not read again', async () => {
    const { instance, renderer } = exporter();
    renderer.repeatAt.add(4000);
    await instance.export({ rootNode: tree(0.1) });
    // The fake pictures are one byte: the time modulo 256 (0, 4000 % 256 = 160, 8000 % 256 = 64).
    expect(videoAdds.map(([, , shown]) => shown)).toEqual([0, 0, 64]);
  });

  it('writes the whole mix as timed packets before the first frame; WebM uses VP9 and Opus', async () => {
    const { instance } = exporter({ format: 'webm', audio: true });
    await instance.export({ rootNode: tree(0.1) });
    expect(log).toEqual(['start', 'audio-add 0 opus', 'audio-add 0.02', 'audio-close', 'video-close', 'finalize']);
    expect([state.format, state.videoCodec, state.audioCodec]).toEqual(['webm', 'vp9', 'opus']);
  });

  it('a cancel stops before the next frame and cancels the output', async () => {
    const { instance, times, renderer } = exporter();
    const cancelled = vi.fn();
    instance.on('cancelled', cancelled);
    const render = renderer.renderPixels;
    renderer.renderPixels = async (args) => {
      const picture = await render(args);
      if (times.length === 3) instance.cancel();
      return picture;
    };
    expect(await instance.export({ rootNode: tree(1) })).toBeNull();
    expect(times).toHaveLength(3);
    expect(cancelled).toHaveBeenCalledOnce();
    expect(log).toContain('cancel');
    expect(log).not.toContain('finalize');
  });

  it('no bytes in the target is an error, not a success', async () => {
    state.buffer = null;
    const { instance } = exporter();
    const error = vi.fn();
    instance.on('error', error);
    expect(await instance.export({ rootNode: tree(0.1) })).toBeNull();
    expect(error.mock.calls[0][0].message).toBe('Failed to export video');
  });

  it('refuses a rate that never advances at construction', () => {
    expect(() => exporter({ fps: { numerator: Infinity, denominator: 1 } })).toThrow('Unsupported export frame rate: Infinity/1');
  });

  it('MP4 audio falls back to Opus only when the audio encoder rejects AAC', async () => {
    const audio = { sampleRate: 44100, numberOfChannels: 2 };
    const rejecting = { isConfigSupported: vi.fn(async () => ({ supported: false })) };
    expect(await chooseAudioCodec({ format: 'mp4', audio, encoder: rejecting })).toBe('opus');
    expect(rejecting.isConfigSupported).toHaveBeenCalledWith({ codec: 'mp4a.40.2', sampleRate: 44100, numberOfChannels: 2, bitrate: 192000 });
    expect(await chooseAudioCodec({ format: 'mp4', audio, encoder: { isConfigSupported: async () => ({ supported: true }) } })).toBe('aac');
    expect(await chooseAudioCodec({ format: 'mp4', audio, encoder: undefined })).toBe('aac');
    expect(await chooseAudioCodec({ format: 'webm', audio, encoder: undefined })).toBe('opus');
  });
});

describe('pictureCanvas', () => {
  it('writes each new picture once, straight from the read-back view, and keeps it for an unchanged one', () => {
    const puts: Array<{ data: Uint8ClampedArray; width: number; height: number }> = [];
    const context = { putImageData: (image: { data: Uint8ClampedArray }, x: number, y: number) => puts.push({ data: image.data, width: x, height: y }) };
    const made: number[][] = [];
    const { show } = pictureCanvas(2, 1, (w, h) => (made.push([w, h]), { getContext: () => context }) as unknown as HTMLCanvasElement);
    expect(made).toEqual([[2, 1]]);
    const memory = new Uint8Array(16);
    const view = memory.subarray(8, 16);
    view.set([1, 2, 3, 4, 5, 6, 7, 8]);
    show({ pixels: view, width: 2, height: 1 });
    show({ pixels: null, width: 2, height: 1 });
    expect(puts).toHaveLength(1);
    expect([...puts[0].data]).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(puts[0].data.buffer).toBe(memory.buffer);
  });

  it('refuses to export without a 2D canvas to encode from', () => {
    expect(() => pictureCanvas(2, 2, () => null)).toThrow('Failed to create 2D rendering context');
  });
});
