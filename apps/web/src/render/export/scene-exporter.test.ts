import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { RootNode } from '@/render/rendering/scene';

const log: string[] = [];
const videoAdds: Array<[number, number, unknown]> = [];
const samplesMade: Array<{ closed: boolean }> = [];
const state: { buffer: ArrayBuffer | null; audioCodec?: string; videoCodec?: string; format?: string; hang?: 'start' | 'add' | 'finalize' } = { buffer: null };
/** A wait that never ends: the web view's media framework stopped answering. */
const never = () => new Promise<never>(() => undefined);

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
      if (state.hang === 'start') return never();
      log.push('start');
    }
    async cancel() {
      log.push('cancel');
    }
    async finalize() {
      if (state.hang === 'finalize') return never();
      log.push('finalize');
    }
  }
  // A sample records the picture its canvas showed when it was taken; closing one is logged.
  class VideoSample {
    readonly picture: number;
    constructor(
      canvas: { shown: number },
      public init: { timestamp: number; duration: number },
    ) {
      this.picture = canvas.shown;
      samplesMade.push(this);
    }
    closed = false;
    setTimestamp(timestamp: number) {
      this.init = { ...this.init, timestamp };
    }
    close() {
      this.closed = true;
    }
  }
  class VideoSampleSource {
    constructor({ codec }: { codec: string }) {
      state.videoCodec = codec;
    }
    async add(sample: VideoSample) {
      if (state.hang === 'add' && videoAdds.length === 2) return never();
      if (sample.closed) throw new Error('VideoSample is closed.');
      videoAdds.push([sample.init.timestamp, sample.init.duration, sample.picture]);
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
    VideoSample,
    VideoSampleSource,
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

const { SceneExporter, chooseAudioCodec } = await import('./scene-exporter');
const { EXPORT_STAGE_LIMITS_MS } = await import('./stage-limits');
const { ticksPerFrameOf } = await import('./options');

const tree = (seconds: number) => ({ duration: Math.round(seconds * 120000) }) as unknown as RootNode;

type Hang = 'render' | 'flush' | 'check';

function exporter(opts: { fps?: { numerator: number; denominator: number }; format?: 'mp4' | 'webm'; audio?: boolean; hang?: Hang } = {}) {
  const times: number[] = [];
  // Every picture is new except the ones at the listed times, which repeat the one before. The
  // canvas shows the frame's time until the next render draws on it.
  const canvas = { shown: -1 };
  const renderer = {
    repeatAt: new Set<number>(),
    renderForCapture: async ({ time }: { time: number }) => {
      times.push(time);
      if (opts.hang === 'render' && times.length === 3) return never();
      if (renderer.repeatAt.has(time)) return { canvas: null, width: 16, height: 16 };
      canvas.shown = time;
      return { canvas: canvas as unknown as HTMLCanvasElement, width: 16, height: 16 };
    },
  };
  const audioBuffer = opts.audio ? ({ sampleRate: 48000, numberOfChannels: 2, length: 2048, copyFromChannel() {} } as unknown as AudioBuffer) : null;
  // Two 20 ms Opus packets, or two AAC packets, whatever the input.
  const encoderState = { closed: false };
  const createAudioEncoder = (init: AudioEncoderInit) => ({
    configure() {},
    encode() {},
    async flush() {
      if (opts.hang === 'flush') return never();
      for (let i = 0; i < 2; i++) {
        const chunk = { byteLength: 1, timestamp: 0, duration: 0, copyTo: (d: Uint8Array) => d.set([31 << 3]) };
        init.output(chunk as unknown as EncodedAudioChunk, (i === 0 ? { decoderConfig: { codec: 'opus', sampleRate: 48000, numberOfChannels: 2 } } : undefined) as EncodedAudioChunkMetadata);
      }
    },
    close() {
      encoderState.closed = true;
    },
    encodeQueueSize: 0,
    get state() {
      return encoderState.closed ? 'closed' : 'configured';
    },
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
    stageLimits: Object.fromEntries(Object.keys(EXPORT_STAGE_LIMITS_MS).map((stage) => [stage, 20])) as typeof EXPORT_STAGE_LIMITS_MS,
  });
  const progress: number[] = [];
  instance.on('progress', (p) => progress.push(p));
  return { instance, times, progress, renderer, encoderState };
}

vi.stubGlobal('AudioData', class {
  close() {}
});
beforeEach(() => {
  log.length = 0;
  videoAdds.length = 0;
  samplesMade.length = 0;
  state.buffer = new ArrayBuffer(8);
  state.audioCodec = undefined;
  state.hang = undefined;
  vi.unstubAllGlobals();
  vi.stubGlobal('AudioData', class {
    close() {}
  });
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

  it('an unchanged frame is the previous picture again at its own time, and every picture is let go', async () => {
    const { instance, renderer } = exporter();
    renderer.repeatAt.add(4000).add(8000);
    await instance.export({ rootNode: tree(0.14) });
    expect(videoAdds).toEqual([
      [0, 1 / 30, 0],
      [4000 / 120000, 1 / 30, 0],
      [8000 / 120000, 1 / 30, 0],
      [12000 / 120000, 1 / 30, 12000],
    ]);
    expect(samplesMade).toHaveLength(2);
    expect(samplesMade.every((sample) => sample.closed)).toBe(true);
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
    const render = renderer.renderForCapture;
    renderer.renderForCapture = async (args) => {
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

  it('a first frame that draws nothing fails the export in Chinese, naming the frame, and cancels the output', async () => {
    const { instance, renderer } = exporter();
    renderer.repeatAt.add(0);
    await expect(instance.export({ rootNode: tree(0.1) })).rejects.toThrow('导出失败：没有渲染出画面（第 1 帧，0.00 秒处），导出已停止。');
    expect(log).toContain('cancel');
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

  // Each wait on the media framework ends the export with its stage's name once its limit (20 ms
  // here) passes, and the output is cancelled so that its encoders close.
  const hangs: Array<[string, { audio?: boolean; hang?: Hang }, () => void, string]> = [
    ['the audio encoder check', { audio: true }, () => vi.stubGlobal('AudioEncoder', { isConfigSupported: never }), '「检查音频编码器」超过 0.02 秒没有完成'],
    ['the output start', {}, () => void (state.hang = 'start'), '「开始写入视频」'],
    ['the sound encoder flush', { audio: true, hang: 'flush' }, () => undefined, '「编码声音」'],
    ['a frame render', { hang: 'render' }, () => undefined, '「渲染画面」超过 0.02 秒没有完成（第 3 帧，0.07 秒处）'],
    ['a frame encode', {}, () => void (state.hang = 'add'), '「编码画面」超过 0.02 秒没有完成（第 3 帧，0.07 秒处）'],
    ['the file finish', {}, () => void (state.hang = 'finalize'), '「完成视频文件」'],
  ];
  it.each(hangs)('%s that never ends fails the export with its stage and cancels the output', async (_, opts, hang, text) => {
    hang();
    const { instance, encoderState } = exporter(opts);
    const failure = await instance.export({ rootNode: tree(0.2) }).catch((error: Error) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toContain(text);
    expect((failure as Error).message).toMatch(/^导出失败：.*导出已停止。$/);
    await vi.waitFor(() => expect(log).toContain('cancel'));
    expect(log).not.toContain('finalize');
    if (opts.hang === 'flush') expect(encoderState.closed).toBe(true);
  });
});
