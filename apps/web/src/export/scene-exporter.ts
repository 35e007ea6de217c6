/** `SceneExporter`: renders a render tree frame by frame and encodes it with its mix into MP4 or WebM bytes. */
import EventEmitter from 'eventemitter3';
import {
  AudioBufferSource,
  BufferTarget,
  CanvasSource,
  Mp4OutputFormat,
  Output,
  QUALITY_HIGH,
  QUALITY_LOW,
  QUALITY_MEDIUM,
  QUALITY_VERY_HIGH,
  WebMOutputFormat,
  type Quality,
} from 'mediabunny';
import type { FrameRate } from '@/fps/utils';
import { CanvasRenderer } from '@/rendering/canvas-renderer';
import type { RootNode } from '@/rendering/scene';
import { EXPORT_TICKS_PER_SECOND, exportFrameCount, ticksPerFrameOf, type ExportFormat, type ExportQuality } from './options';

const QUALITY_PRESETS: Record<ExportQuality, Quality> = {
  low: QUALITY_LOW,
  medium: QUALITY_MEDIUM,
  high: QUALITY_HIGH,
  very_high: QUALITY_VERY_HIGH,
};

/** What the exporter draws frames with: the compositor's output canvas and a render of a tree at a time. */
export interface ExportFrameSource {
  getOutputCanvas(): Promise<HTMLCanvasElement | OffscreenCanvas>;
  render(args: { node: RootNode; time: number }): Promise<void>;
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
  private cancelled = false;
  private readonly format: ExportFormat;
  private readonly quality: ExportQuality;
  private readonly fps: FrameRate;
  private readonly shouldIncludeAudio: boolean;
  private readonly audioBuffer: AudioBuffer | null;

  constructor({
    width,
    height,
    fps,
    format,
    quality,
    shouldIncludeAudio,
    audioBuffer,
    renderer,
  }: {
    width: number;
    height: number;
    fps: FrameRate;
    format: ExportFormat;
    quality: ExportQuality;
    shouldIncludeAudio?: boolean;
    audioBuffer?: AudioBuffer | null;
    renderer?: ExportFrameSource;
  }) {
    super();
    // Checked here too, so that no caller can start an export that never advances.
    ticksPerFrameOf(fps);
    this.fps = fps;
    this.format = format;
    this.quality = quality;
    this.shouldIncludeAudio = shouldIncludeAudio === true;
    this.audioBuffer = audioBuffer ?? null;
    this.renderer = renderer ?? new CanvasRenderer(width, height, fps, { exact: true });
  }

  cancel(): void {
    this.cancelled = true;
  }

  async export({ rootNode }: { rootNode: RootNode }): Promise<ArrayBuffer | null> {
    const ticksPerFrame = ticksPerFrameOf(this.fps);
    const frameCount = exportFrameCount({ durationTicks: rootNode.duration, ticksPerFrame });
    const rate = this.fps.numerator / this.fps.denominator;
    const preset = QUALITY_PRESETS[this.quality];
    const target = new BufferTarget();
    const output = new Output({ format: this.format === 'webm' ? new WebMOutputFormat() : new Mp4OutputFormat(), target });
    const canvas = await this.renderer.getOutputCanvas();
    const video = new CanvasSource(canvas, { codec: this.format === 'webm' ? 'vp9' : 'avc', bitrate: preset });
    output.addVideoTrack(video, { frameRate: rate });
    const audio = this.shouldIncludeAudio && this.audioBuffer ? this.audioBuffer : null;
    let audioSource: AudioBufferSource | null = null;
    if (audio) {
      const codec = await chooseAudioCodec({ format: this.format, audio });
      audioSource = new AudioBufferSource({ codec, bitrate: preset });
      output.addAudioTrack(audioSource);
    }
    await output.start();
    if (audioSource && audio) {
      await audioSource.add(audio);
      audioSource.close();
    }
    for (let i = 0; i < frameCount; i++) {
      if (this.cancelled) return this.stopCancelled(output);
      const time = i * ticksPerFrame;
      await this.renderer.render({ node: rootNode, time });
      await video.add(time / EXPORT_TICKS_PER_SECOND, 1 / rate);
      this.emit('progress', i / frameCount);
    }
    if (this.cancelled) return this.stopCancelled(output);
    video.close();
    await output.finalize();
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
