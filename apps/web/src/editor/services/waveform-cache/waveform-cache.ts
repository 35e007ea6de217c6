// Waveform summaries per audio source, decoded once and shared by every clip drawn from it.
import type { AudioBufferLike } from '@/render/audio/context';
import { WAV_SAMPLE_RATE } from '@/render/audio/wav';
import { buildSourceWaveformSummary, type SourceWaveformSummary } from './summary';

export interface WaveformSourceRequest {
  readonly sourceKey: string;
  readonly audioBuffer?: AudioBufferLike;
  readonly sourceFile?: Blob;
  readonly audioUrl?: string;
}

type Decode = (bytes: ArrayBuffer) => Promise<AudioBufferLike>;
type Fetch = (url: string) => Promise<Response>;

/** Decodes through the page's decode road, by an off-line context of its own (no output pipeline to close). */
const decodeThroughRoad: Decode = async (bytes) => (await import('@/render/audio/decode')).decodeSoundBytes(bytes, WAV_SAMPLE_RATE, { source: 'waveform' });

export class WaveformCache {
  private readonly summaries = new Map<string, Promise<SourceWaveformSummary>>();

  constructor(
    private readonly decode: Decode = decodeThroughRoad,
    private readonly fetchAudio: Fetch = (url) => fetch(url),
  ) {}

  /**
   * The summary of a source: the given buffer, else the file's bytes, else the URL's bytes. Concurrent
   * callers share one build; a failed build is forgotten so that the next request tries again.
   */
  getSourceSummary(request: WaveformSourceRequest): Promise<SourceWaveformSummary> {
    const existing = this.summaries.get(request.sourceKey);
    if (existing) return existing;
    const build = this.build(request);
    this.summaries.set(request.sourceKey, build);
    build.catch(() => {
      if (this.summaries.get(request.sourceKey) === build) this.summaries.delete(request.sourceKey);
    });
    return build;
  }

  clearSource({ sourceKey }: { sourceKey: string }): void {
    this.summaries.delete(sourceKey);
  }

  clearAll(): void {
    this.summaries.clear();
  }

  private async build({ sourceKey, audioBuffer, sourceFile, audioUrl }: WaveformSourceRequest): Promise<SourceWaveformSummary> {
    if (audioBuffer) return buildSourceWaveformSummary({ sourceKey, buffer: audioBuffer });
    let bytes: ArrayBuffer;
    if (sourceFile) {
      // A large file (a video whose sound was separated) gives its audio track alone.
      // (The container reader loads with the first waveform drawn from a file.)
      const { soundBytes } = await import('@/render/audio/track-bytes');
      const sound = await soundBytes(sourceFile);
      if (!sound) throw new Error(`No sound in the waveform source ${sourceKey}`);
      bytes = sound;
    } else if (audioUrl) {
      const response = await this.fetchAudio(audioUrl);
      if (!response.ok) throw new Error(`Failed to fetch waveform source: ${response.status}`);
      bytes = await response.arrayBuffer();
    } else throw new Error(`No waveform source available for ${sourceKey}`);
    const buffer = await this.decode(bytes.slice(0));
    return buildSourceWaveformSummary({ sourceKey, buffer });
  }
}

export const waveformCache = new WaveformCache();
