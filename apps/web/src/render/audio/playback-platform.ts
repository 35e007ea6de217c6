// The page side of live playback: one decoder per source file, whole-source decodes and rendered
// clip buffers, cached until the timeline or media change.
import { ALL_FORMATS, AudioBufferSink, BlobSource, Input } from 'mediabunny';
import { renderRetimedBuffer } from '@/render/audio/render-audio';
import type { AudioClipSource } from './candidates';
import { decodeFileChannels, decodeFileAudio, isWebKitEngine } from './decode';
import type { PlaybackPlatform, SampleSink, SinkBuffer } from './playback-engine';

interface SinkEntry {
  readonly input: Input;
  readonly sink: SampleSink | null;
}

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
  private readonly sinks = new Map<string, Promise<SinkEntry | null>>();
  private readonly decoded = new Map<string, Promise<AudioBuffer | null>>();
  private readonly prepared = new Map<string, Promise<AudioBuffer | null>>();

  getSink(clip: AudioClipSource): Promise<SampleSink | null> {
    let entry = this.sinks.get(clip.sourceKey);
    if (!entry) {
      entry = openSink(clip.file);
      this.sinks.set(clip.sourceKey, entry);
    }
    return entry.then((e) => e?.sink ?? null);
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

  /** Disposes every decoder and forgets the decoded and rendered buffers. */
  clear(): void {
    for (const entry of this.sinks.values()) void entry.then((e) => e?.input.dispose());
    this.sinks.clear();
    this.decoded.clear();
    this.prepared.clear();
  }
}

/** One-second slices of a whole decoded sound, from the slice holding `fromSeconds` on. */
export function wholeSoundSink(channels: Float32Array[], sampleRate: number, makeBuffer = (length: number) => new AudioBuffer({ length, numberOfChannels: channels.length, sampleRate })): SampleSink {
  const total = channels[0]?.length ?? 0;
  return {
    async *buffers(fromSeconds: number): AsyncGenerator<SinkBuffer, void> {
      for (let start = Math.floor(Math.max(0, fromSeconds)) * sampleRate; start < total; start += sampleRate) {
        const length = Math.min(sampleRate, total - start);
        const buffer = makeBuffer(length);
        channels.forEach((data, c) => buffer.copyToChannel(data.subarray(start, start + length) as Float32Array<ArrayBuffer>, c));
        yield { buffer, timestamp: start / sampleRate };
      }
    },
  };
}

async function openSink(file: Blob): Promise<SinkEntry | null> {
  if (typeof navigator !== 'undefined' && isWebKitEngine(navigator.userAgent)) {
    // The web view's streamed decode cannot be read without crashing it: decode the file whole.
    const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
    try {
      const decoded = await decodeFileChannels(file, { webAudio: true });
      return { input, sink: decoded ? wholeSoundSink(decoded.channels, decoded.sampleRate) : null };
    } catch (error) {
      console.warn('Failed to decode clip audio:', error);
      input.dispose();
      return null;
    }
  }
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryAudioTrack();
    if (!track) return { input, sink: null };
    const sink = new AudioBufferSink(track);
    return {
      input,
      sink: {
        buffers(fromSeconds: number): AsyncIterator<SinkBuffer, unknown> {
          return sink.buffers(Math.max(0, fromSeconds));
        },
      },
    };
  } catch (error) {
    console.warn('Failed to initialize audio sink:', error);
    input.dispose();
    return null;
  }
}
