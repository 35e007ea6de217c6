/**
 * Decoded video frames by media and time: one forward-reading decoder per media with a one-frame
 * look-ahead, seeking when a request jumps, and a least-recently-used bound on open decoders.
 */
import { ALL_FORMATS, BlobSource, CanvasSink, Input } from 'mediabunny';

/** One decoded picture; every decoded frame is its own object with its own canvas. */
export interface DecodedFrame {
  readonly canvas: HTMLCanvasElement | OffscreenCanvas;
  /** Seconds. */
  readonly timestamp: number;
  readonly duration: number;
}

/** An opened media file: a stream of frames from a start time, and its teardown. */
export interface VideoFrameSource {
  frames(startSeconds: number): AsyncGenerator<DecodedFrame, void, unknown>;
  dispose(): void;
}

export type OpenVideoSource = (file: File) => Promise<VideoFrameSource>;

/** mediabunny over the file: primary video track, canvases decoded through WebCodecs. */
export const openMediabunnySource: OpenVideoSource = async (file) => {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryVideoTrack();
    if (!track) throw new Error('No video track found');
    if (!(await track.canDecode())) throw new Error('Video codec not supported for decoding');
    // No canvas pool: a pooled canvas is repainted by later frames while an earlier frame it
    // holds may still be waiting for upload (two clips of one media at different times).
    const sink = new CanvasSink(track, { poolSize: 0 });
    return {
      async *frames(start) {
        for await (const wrapped of sink.canvases(start)) {
          yield { canvas: wrapped.canvas, timestamp: wrapped.timestamp, duration: wrapped.duration };
        }
      },
      dispose: () => input.dispose(),
    };
  } catch (error) {
    input.dispose();
    throw error;
  }
};

interface SinkRecord {
  source: VideoFrameSource;
  iterator: AsyncGenerator<DecodedFrame, void, unknown> | null;
  currentFrame: DecodedFrame | null;
  nextFrame: DecodedFrame | null;
  lastTime: number;
  prefetching: boolean;
  prefetchPromise: Promise<void> | null;
}

interface MediaState {
  sink: SinkRecord | null;
  pending: Promise<SinkRecord> | null;
  chain: Promise<unknown>;
  generation: number;
  inFlight: number;
  lastUsed: number;
}

const FORWARD_WINDOW = 2.0;
const FORWARD_SLACK = 0.05;
const FORWARD_GIVE_UP = 1.0;
export const DEFAULT_MAX_DECODERS = 6;

const isValidFor = (frame: DecodedFrame | null, t: number): boolean =>
  !!frame && frame.timestamp <= t && t < frame.timestamp + frame.duration;

export class VideoCache {
  private readonly media = new Map<string, MediaState>();
  private clock = 0;

  constructor(
    private readonly open: OpenVideoSource = openMediabunnySource,
    private readonly maxDecoders = DEFAULT_MAX_DECODERS,
  ) {}

  /**
   * The frame shown at `time` seconds, or null. Without `exact`, a request overtaken by a newer
   * one for the same media answers with the current frame (the preview's fast scrub); with
   * `exact` (export, stills, review frames) it always decodes the frame of its own time.
   */
  getFrameAt({ mediaId, file, time, exact = false }: { mediaId: string; file: File; time: number; exact?: boolean }): Promise<DecodedFrame | null> {
    const state = this.stateOf(mediaId);
    state.lastUsed = ++this.clock;
    const generation = ++state.generation;
    state.inFlight++;
    const run = state.chain.then(async () => {
      const sink = await this.ensureSink(mediaId, state, file);
      if (!exact && generation !== state.generation) return sink.currentFrame;
      return this.resolve(sink, time);
    });
    state.chain = run.catch(() => undefined);
    const settle = () => {
      state.inFlight--;
      this.evictIdle();
    };
    run.then(settle, settle);
    return run;
  }

  clearVideo({ mediaId }: { mediaId: string }): void {
    const state = this.media.get(mediaId);
    if (!state) return;
    this.media.delete(mediaId);
    if (state.sink) disposeSink(state.sink);
  }

  clearAll(): void {
    for (const mediaId of [...this.media.keys()]) this.clearVideo({ mediaId });
  }

  getStats(): { totalSinks: number; activeSinks: number; cachedFrames: number } {
    const sinks = [...this.media.values()].flatMap((s) => (s.sink ? [s.sink] : []));
    return {
      totalSinks: sinks.length,
      activeSinks: sinks.filter((s) => s.iterator).length,
      cachedFrames: sinks.filter((s) => s.currentFrame).length,
    };
  }

  private stateOf(mediaId: string): MediaState {
    let state = this.media.get(mediaId);
    if (!state) {
      state = { sink: null, pending: null, chain: Promise.resolve(), generation: 0, inFlight: 0, lastUsed: 0 };
      this.media.set(mediaId, state);
    }
    return state;
  }

  private ensureSink(mediaId: string, state: MediaState, file: File): Promise<SinkRecord> {
    if (state.sink) return Promise.resolve(state.sink);
    if (!state.pending) {
      state.pending = this.open(file)
        .then((source) => {
          const sink: SinkRecord = { source, iterator: null, currentFrame: null, nextFrame: null, lastTime: -1, prefetching: false, prefetchPromise: null };
          // A clear while opening drops the new decoder at once.
          if (this.media.get(mediaId) !== state) source.dispose();
          else state.sink = sink;
          return sink;
        })
        .catch((error: unknown) => {
          console.error(`Failed to initialize video sink for ${mediaId}:`, error);
          throw error;
        })
        .finally(() => {
          state.pending = null;
        });
    }
    return state.pending;
  }

  /** Closes the least recently used idle decoders beyond the bound. */
  private evictIdle(): void {
    const open = [...this.media.entries()].filter(([, s]) => s.sink && s.inFlight === 0);
    let excess = [...this.media.values()].filter((s) => s.sink).length - this.maxDecoders;
    open.sort((a, b) => a[1].lastUsed - b[1].lastUsed);
    for (const [mediaId] of open) {
      if (excess <= 0) break;
      this.clearVideo({ mediaId });
      excess--;
    }
  }

  private async resolve(sink: SinkRecord, t: number): Promise<DecodedFrame | null> {
    if (sink.nextFrame && sink.nextFrame.timestamp <= t) {
      sink.currentFrame = sink.nextFrame;
      sink.lastTime = sink.nextFrame.timestamp;
      sink.nextFrame = null;
      this.prefetch(sink);
    }
    if (sink.currentFrame && isValidFor(sink.currentFrame, t)) {
      this.prefetch(sink);
      return sink.currentFrame;
    }
    if (sink.iterator && sink.currentFrame && sink.lastTime <= t && t < sink.lastTime + FORWARD_WINDOW) {
      const found = await this.readForward(sink, t);
      if (found) return found;
    }
    return this.seek(sink, t);
  }

  private async readForward(sink: SinkRecord, t: number): Promise<DecodedFrame | null> {
    try {
      for (;;) {
        if (sink.prefetchPromise) await sink.prefetchPromise;
        let frame: DecodedFrame | null = null;
        if (sink.nextFrame && sink.nextFrame.timestamp <= t + FORWARD_SLACK) {
          frame = sink.nextFrame;
          sink.nextFrame = null;
        } else if (sink.iterator) {
          const step = await sink.iterator.next();
          if (step.done) return null;
          frame = step.value;
        } else {
          return null;
        }
        sink.lastTime = frame.timestamp;
        sink.currentFrame = frame;
        if (isValidFor(frame, t)) {
          this.prefetch(sink);
          return frame;
        }
        if (frame.timestamp > t + FORWARD_GIVE_UP) return null;
      }
    } catch (error) {
      console.warn('Iterator failed, will restart:', error);
      closeStream(sink);
      return null;
    }
  }

  private async seek(sink: SinkRecord, t: number): Promise<DecodedFrame | null> {
    try {
      if (sink.prefetchPromise) await sink.prefetchPromise;
      closeStream(sink);
      sink.iterator = sink.source.frames(t);
      sink.lastTime = t;
      const step = await sink.iterator.next();
      if (step.done) return null;
      sink.currentFrame = step.value;
      this.prefetch(sink);
      return step.value;
    } catch (error) {
      console.warn('Failed to seek video:', error);
      closeStream(sink);
      return null;
    }
  }

  private prefetch(sink: SinkRecord): void {
    if (sink.prefetching || !sink.iterator || sink.nextFrame) return;
    const iterator = sink.iterator;
    sink.prefetching = true;
    sink.prefetchPromise = (async () => {
      try {
        const step = await iterator.next();
        if (!step.done && sink.iterator === iterator) sink.nextFrame = step.value;
      } catch (error) {
        console.warn('Prefetch failed:', error);
        if (sink.iterator === iterator) closeStream(sink);
      } finally {
        sink.prefetching = false;
        sink.prefetchPromise = null;
      }
    })();
  }
}

function closeStream(sink: SinkRecord): void {
  const iterator = sink.iterator;
  sink.iterator = null;
  sink.nextFrame = null;
  if (iterator) void iterator.return(undefined).catch(() => undefined);
}

function disposeSink(sink: SinkRecord): void {
  closeStream(sink);
  sink.currentFrame = null;
  try {
    sink.source.dispose();
  } catch {
    // Already gone.
  }
}

/** The page's frame cache. */
export const videoCache = new VideoCache();
