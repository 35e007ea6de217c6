// The page side of live playback: whole-source decodes, the sample sinks read from them and rendered
// clip buffers, cached until the timeline or media change.
import { renderRetimedBuffer } from '@/retime/render-audio';
import type { AudioClipSource } from './candidates';
import { decodeFileAudio } from './decode';
import type { PlaybackPlatform, SampleSink, SinkBuffer } from './playback-engine';

/** The rate sources are decoded at for streaming; the audio graph resamples to the context's own. */
const SINK_DECODE_RATE = 48000;
/** Seconds of sound per streamed buffer. */
const SINK_BUFFER_SECONDS = 1;

/** The cache key of a rendered clip: everything that changes its samples. */
export function preparedClipKey(clip: AudioClipSource): string {
  return JSON.stringify({
    id: clip.id,
    sourceKey: clip.sourceKey,
    startTime: clip.startTime,
    duration: clip.duration,
    trimStart: clip.trimStart,
    trimEnd: clip.trimEnd,
    retime: clip.retime ?? null,
  });
}

export class BrowserPlaybackPlatform implements PlaybackPlatform {
  private readonly sinks = new Map<string, Promise<SampleSink | null>>();
  private readonly decoded = new Map<string, Promise<AudioBuffer | null>>();
  private readonly prepared = new Map<string, Promise<AudioBuffer | null>>();

  getSink(clip: AudioClipSource): Promise<SampleSink | null> {
    let entry = this.sinks.get(clip.sourceKey);
    if (!entry) {
      entry = this.decodeSource(clip, SINK_DECODE_RATE).then((buffer) => (buffer ? bufferSink(buffer) : null));
      this.sinks.set(clip.sourceKey, entry);
    }
    return entry;
  }

  getPreparedBuffer(context: BaseAudioContext, clip: AudioClipSource): Promise<AudioBuffer | null> {
    const key = preparedClipKey(clip);
    let entry = this.prepared.get(key);
    if (!entry) {
      entry = this.decodeSource(clip, context.sampleRate).then((source) =>
        source ? renderRetimedBuffer(context, source, clip.trimStart, clip.duration, clip.retime, clip.retime?.maintainPitch === true) : null,
      );
      this.prepared.set(key, entry);
    }
    return entry;
  }

  private decodeSource(clip: AudioClipSource, rate: number): Promise<AudioBuffer | null> {
    let entry = this.decoded.get(clip.sourceKey);
    if (!entry) {
      entry = decodeFileAudio(clip.file, rate).catch((error) => {
        console.warn('Failed to decode clip audio:', error);
        return null;
      });
      this.decoded.set(clip.sourceKey, entry);
    }
    return entry;
  }

  setInterval(callback: () => void, ms: number): unknown {
    return setInterval(callback, ms);
  }
  clearInterval(handle: unknown): void {
    clearInterval(handle as ReturnType<typeof setInterval>);
  }
  sleep(ms: number): Promise<void> {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  /** Forgets the decoded and rendered buffers. */
  clear(): void {
    this.sinks.clear();
    this.decoded.clear();
    this.prepared.clear();
  }
}

/**
 * A source's decoded sound handed out in one-second buffers from a source time on. Sound is decoded
 * whole by Web Audio (see decodeFileAudio) rather than streamed through WebCodecs, which the desktop
 * web view cannot decode sound with.
 */
export function bufferSink(source: AudioBuffer): SampleSink {
  return {
    async *buffers(fromSeconds: number): AsyncGenerator<SinkBuffer, void> {
      const rate = source.sampleRate;
      const step = Math.max(1, Math.round(rate * SINK_BUFFER_SECONDS));
      for (let i = Math.max(0, Math.floor(fromSeconds * rate)); i < source.length; i += step) {
        const length = Math.min(step, source.length - i);
        const buffer = new AudioBuffer({ length, numberOfChannels: source.numberOfChannels, sampleRate: rate });
        for (let c = 0; c < source.numberOfChannels; c += 1) buffer.copyToChannel(source.getChannelData(c).subarray(i, i + length), c);
        yield { buffer, timestamp: i / rate };
      }
    },
  };
}
