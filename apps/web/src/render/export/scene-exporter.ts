/** `SceneExporter`: renders a render tree frame by frame and encodes it with its mix into MP4 or WebM bytes. */
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import EventEmitter from 'eventemitter3';
import {
  BufferTarget,
  EncodedAudioPacketSource,
  EncodedPacket,
  Mp4OutputFormat,
  Output,
  QUALITY_HIGH,
  QUALITY_LOW,
  QUALITY_MEDIUM,
  QUALITY_VERY_HIGH,
  VideoSample,
  VideoSampleSource,
  WebMOutputFormat,
  type Quality,
} from 'mediabunny';
import type { FrameRate } from '@/base/fps/utils';
import { CanvasRenderer, type FrameCapture } from '@/render/rendering/canvas-renderer';
import type { RootNode } from '@/render/rendering/scene';
import { captureNeedsRowsFromTop } from './capture-rows';
import { encodeAudioBuffer, type AudioEncoderFactory, type ExportAudioCodec } from './audio-encoding';
import { exportFrameCount, ticksPerFrameOf, type ExportFormat, type ExportQuality } from './options';
import { EXPORT_STAGE_LIMITS_MS, withStageLimit, type StageLimits } from './stage-limits';

const QUALITY_PRESETS: Record<ExportQuality, Quality> = {
  low: QUALITY_LOW,
  medium: QUALITY_MEDIUM,
  high: QUALITY_HIGH,
  very_high: QUALITY_VERY_HIGH,
};

/** What the exporter draws frames with: a render of a tree at a time onto a canvas the encoder captures. */
export interface ExportFrameSource {
  renderForCapture(args: { node: RootNode; time: number; rowsFromTop: boolean }): Promise<FrameCapture>;
}

/** The bitrate a preset gives an audio codec and channel count, as the muxer's own audio sources would use. */
export function audioBitrateOf(preset: Quality, codec: ExportAudioCodec, numberOfChannels: number): number {
  const derive = (preset as unknown as { _toAudioBitrate?: (codec: string, channels: number) => number | undefined })._toAudioBitrate;
  const derived = typeof derive === 'function' ? derive.call(preset, codec, numberOfChannels) : undefined;
  if (typeof derived === 'number' && derived > 0) return derived;
  return codec === 'aac' ? 128000 : 64000 * (numberOfChannels / 2);
}

interface AudioEncoderProbe {
  isConfigSupported(config: { codec: string; sampleRate: number; numberOfChannels: number; bitrate: number }): Promise<{ supported?: boolean }>;
}

/** The audio codec of an export: Opus for WebM; AAC for MP4 unless the web view cannot encode AAC at this rate. */
export async function chooseAudioCodec({
  format,
  audio,
  encoder = (globalThis as { AudioEncoder?: AudioEncoderProbe }).AudioEncoder,
}: {
  format: ExportFormat;
  audio: { sampleRate: number; numberOfChannels: number };
  encoder?: AudioEncoderProbe;
}): Promise<'aac' | 'opus'> {
  if (format === 'webm') return 'opus';
  if (!encoder || typeof encoder.isConfigSupported !== 'function') return 'aac';
  const support = await encoder.isConfigSupported({
    codec: 'mp4a.40.2',
    sampleRate: audio.sampleRate,
    numberOfChannels: audio.numberOfChannels,
    bitrate: 192000,
  });
  return support.supported ? 'aac' : 'opus';
}

export interface SceneExporterEvents {
  progress: (progress: number) => void;
  complete: (buffer: ArrayBuffer) => void;
  error: (error: Error) => void;
  cancelled: () => void;
}

export class SceneExporter extends EventEmitter<SceneExporterEvents> {
  private readonly renderer: ExportFrameSource;
  private readonly width: number;
  private readonly height: number;
  private cancelled = false;
  private readonly format: ExportFormat;
  private readonly quality: ExportQuality;
  private readonly fps: FrameRate;
  private readonly shouldIncludeAudio: boolean;
  private readonly audioBuffer: AudioBuffer | null;
  private readonly createAudioEncoder: AudioEncoderFactory | undefined;
  private readonly limits: StageLimits;

  constructor({
    width,
    height,
    fps,
    format,
    quality,
    shouldIncludeAudio,
    audioBuffer,
    renderer,
    createAudioEncoder,
    stageLimits = EXPORT_STAGE_LIMITS_MS,
  }: {
    width: number;
    height: number;
    fps: FrameRate;
    format: ExportFormat;
    quality: ExportQuality;
    shouldIncludeAudio?: boolean;
    audioBuffer?: AudioBuffer | null;
    renderer?: ExportFrameSource;
    createAudioEncoder?: AudioEncoderFactory;
    /** The stages' time limits (tests shorten them). */
    stageLimits?: StageLimits;
  }) {
    super();
    // Checked here too, so that no caller can start an export that never advances.
    ticksPerFrameOf(fps);
    this.fps = fps;
    this.width = width;
    this.height = height;
    this.format = format;
    this.quality = quality;
    this.shouldIncludeAudio = shouldIncludeAudio === true;
    this.audioBuffer = audioBuffer ?? null;
    this.renderer = renderer ?? new CanvasRenderer(width, height, fps, { exact: true });
    this.createAudioEncoder = createAudioEncoder;
    this.limits = stageLimits;
  }

  cancel(): void {
    this.cancelled = true;
  }

  /**
   * The file's bytes, or null when cancelled or nothing was written. Every stage waits under its
   * time limit; a failure of any kind cancels the output, which closes the encoders it opened.
   */
  async export({ rootNode }: { rootNode: RootNode }): Promise<ArrayBuffer | null> {
    const target = new BufferTarget();
    const output = new Output({ format: this.format === 'webm' ? new WebMOutputFormat() : new Mp4OutputFormat(), target });
    try {
      return await this.write(rootNode, output, target);
    } catch (error) {
      // Not awaited: an encoder that stopped answering may never let the cancel finish.
      void output.cancel().catch(() => undefined);
      throw error;
    }
  }

  private async write(rootNode: RootNode, output: Output, target: BufferTarget): Promise<ArrayBuffer | null> {
    const limits = this.limits;
    const ticksPerFrame = ticksPerFrameOf(this.fps);
    const frameCount = exportFrameCount({ durationTicks: rootNode.duration, ticksPerFrame });
    const rate = this.fps.numerator / this.fps.denominator;
    const preset = QUALITY_PRESETS[this.quality];
    const video = new VideoSampleSource({ codec: this.format === 'webm' ? 'vp9' : 'avc', bitrate: preset });
    output.addVideoTrack(video, { frameRate: rate });
    const audio = this.shouldIncludeAudio && this.audioBuffer ? this.audioBuffer : null;
    let audioSource: EncodedAudioPacketSource | null = null;
    let audioCodec: ExportAudioCodec = 'aac';
    if (audio) {
      audioCodec = await withStageLimit('checkAudioEncoder', chooseAudioCodec({ format: this.format, audio }), { limits });
      audioSource = new EncodedAudioPacketSource(audioCodec);
      output.addAudioTrack(audioSource);
    }
    await withStageLimit('startOutput', output.start(), { limits });
    if (audioSource && audio) {
      // The whole mix goes in before the first frame, encoded here rather than by the muxer.
      const track = await encodeAudioBuffer({
        audio,
        codec: audioCodec,
        bitrate: audioBitrateOf(preset, audioCodec, audio.numberOfChannels),
        createEncoder: this.createAudioEncoder,
        isCancelled: () => this.cancelled,
        limit: (work, release) => withStageLimit('encodeSound', work, { limits, release }),
      });
      if (!track) return this.stopCancelled(output);
      for (const [index, packet] of track.packets.entries()) {
        const encoded = new EncodedPacket(packet.data, 'key', packet.timestamp, packet.duration);
        await audioSource.add(encoded, index === 0 ? { decoderConfig: track.decoderConfig } : undefined);
      }
      audioSource.close();
    }
    // The encoder's picture: taken from the canvas once per new frame; an unchanged frame (a
    // still, a held frame) is the same picture again under the new timestamp.
    let picture: VideoSample | null = null;
    const rowsFromTop = captureNeedsRowsFromTop();
    try {
      for (let i = 0; i < frameCount; i++) {
        if (this.cancelled) return this.stopCancelled(output);
        const time = i * ticksPerFrame;
        const timestamp = time / TICKS_PER_SECOND;
        const detail = `第 ${i + 1} 帧，${timestamp.toFixed(2)} 秒处`;
        const shot = await withStageLimit('renderFrame', this.renderer.renderForCapture({ node: rootNode, time, rowsFromTop }), { limits, detail });
        if (shot.canvas) {
          picture?.close();
          // Taken before anything else draws on the canvas.
          picture = new VideoSample(shot.canvas, { timestamp, duration: 1 / rate });
        } else if (picture) {
          picture.setTimestamp(timestamp);
        } else {
          throw new Error(`导出失败：没有渲染出画面（${detail}），导出已停止。`);
        }
        // Resolves once the encoder has room: it encodes this frame while the next one renders.
        await withStageLimit('encodeFrame', video.add(picture), { limits, detail });
        this.emit('progress', i / frameCount);
      }
    } finally {
      picture?.close();
    }
    if (this.cancelled) return this.stopCancelled(output);
    video.close();
    await withStageLimit('finishFile', output.finalize(), { limits });
    this.emit('progress', 1);
    const buffer = target.buffer;
    if (!buffer) {
      const error = new Error('Failed to export video');
      this.emit('error', error);
      return null;
    }
    this.emit('complete', buffer);
    return buffer;
  }

  private async stopCancelled(output: Output): Promise<null> {
    await output.cancel();
    this.emit('cancelled');
    return null;
  }
}
