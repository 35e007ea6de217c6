/**
 * Decoded video frames by media and time: one forward-reading decoder per media with a short
 * decode-ahead window, seeking when a request jumps, and a least-recently-used bound on open
 * decoders, plus one spare decoder of an open media readied ahead for a cut into another part of it.
 * Frames are shared by count: the cache holds its current and look-ahead frames, every
 * answer is a hold of its caller, and a frame closes (its canvas going back to its decoder's pool)
 * when the last holder lets go.
 */
import { openMediabunnySource, type DecodedFrame, type OpenVideoSource, type VideoFrameSource } from './decoded-frame';

export {
  DecodedFrame,
  openMediabunnySource,
  openVideoFrameCount,
  planarLayoutOf,
  pooledFrames,
  UNTAGGED_MATRIX,
  type FramePicture,
  type OpenVideoSource,
  type VideoFrameSource,
} from './decoded-frame';

interface SinkRecord {
  source: VideoFrameSource;
  iterator: AsyncGenerator<DecodedFrame, void, unknown> | null;
  currentFrame: DecodedFrame | null;
  /** Decoded frames after the current one, oldest first (the decode-ahead window). */
  ahead: DecodedFrame[];
  lastTime: number;
  prefetching: boolean;
  prefetchPromise: Promise<void> | null;
  disposed: boolean;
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
/** Frames decoded ahead of the one shown, so playback rarely waits on the decoder. */
export const DECODE_AHEAD = 3;
export const DEFAULT_MAX_DECODERS = 6;

/**
 * Seconds by which a time counts as later when it is matched to a frame: a frame's end, its start
 * plus its duration, can come out a few units of the last place above the next frame's start
 * (29.8 + 1/30 > 895/30), and a time exactly at a frame's start must not land in the frame before.
 * Far below the timeline's tick and the decoder's microsecond.
 */
const FRAME_EDGE = 1e-7;

const isValidFor = (frame: DecodedFrame | null, t: number): boolean =>
  !!frame && frame.timestamp <= t + FRAME_EDGE && t + FRAME_EDGE < frame.timestamp + frame.duration;

/** True when `sink` can get to the frame at t by reading on from where it is, without a seek. */
const readsOnTo = (sink: SinkRecord, t: number): boolean =>
  !!sink.iterator && !!sink.currentFrame && sink.lastTime <= t && t < sink.lastTime + FORWARD_WINDOW;

/** How cheaply `sink` gives the frame at t: 2 already decoded, 1 by reading on, 0 only by a seek. */
const reach = (sink: SinkRecord, t: number): number => {
  if (isValidFor(sink.currentFrame, t) || sink.ahead.some((frame) => isValidFor(frame, t))) return 2;
  return readsOnTo(sink, t) ? 1 : 0;
};

/** A second decoder of an open media, readied at `time` for a clip about to start there. */
interface Spare {
  mediaId: string;
  time: number;
  sink: SinkRecord | null;
  /** Its frame at `time` is decoded and its planes copied. */
  ready: boolean;
  dropped: boolean;
  /** Settles when the readying is over, ready or not. */
  readying: Promise<void>;
}

const newSink = (source: VideoFrameSource): SinkRecord => ({
  source, iterator: null, currentFrame: null, ahead: [], lastTime: -1, prefetching: false, prefetchPromise: null, disposed: false,
});

export class VideoCache {
  private readonly media = new Map<string, MediaState>();
  private clock = 0;
  /** The media opened ahead by `prepare` and not asked for since, and whether its opening still runs. */
  private upcoming: { mediaId: string; running: boolean } | null = null;
  private spare: Spare | null = null;

  constructor(
    private readonly open: OpenVideoSource = openMediabunnySource,
    private readonly maxDecoders = DEFAULT_MAX_DECODERS,
  ) {}

  /**
   * The frame shown at `time` seconds, or null; the caller holds the frame and must `release` it.
   * Without `exact`, a request overtaken by a newer one for the same media answers with the
   * current frame (the preview's fast scrub); with `exact` (export, stills, review frames) it
   * always decodes the frame of its own time.
   */
  getFrameAt({ mediaId, file, time, exact = false }: { mediaId: string; file: File; time: number; exact?: boolean }): Promise<DecodedFrame | null> {
    if (this.upcoming?.mediaId === mediaId) this.upcoming = null;
    return this.request({ mediaId, file, time, exact });
  }

  /**
   * Opens a media no request has opened yet and decodes its frame at `time` (copying its planes
   * out), so a clip about to start shows at once: a file's opening and its decoder's first picture
   * take a large part of a second. One media at a time is opened ahead, and one is kept: a later
   * prepare of another media while the first still opens is ignored, and once it has opened, drops
   * the first unless a request has asked for it since. A media already open (or opening) keeps its
   * decoder, which may be serving a clip on screen: a spare decoder of it is readied at `time`
   * instead, and the first request it serves more cheaply than that decoder (without a seek, or
   * from frames already decoded) takes it over, the old decoder closing. One spare at a time, on
   * the same terms as a media opened ahead. Settles (never fails) once the readying is over.
   */
  prepare({ mediaId, file, time }: { mediaId: string; file: File; time: number }): Promise<void> {
    if (this.upcoming?.mediaId === mediaId) return Promise.resolve();
    if (this.media.has(mediaId)) return this.prepareSpare(mediaId, file, time);
    if (this.upcoming?.running) return Promise.resolve();
    if (this.upcoming) this.clearVideo({ mediaId: this.upcoming.mediaId });
    const upcoming = { mediaId, running: true };
    this.upcoming = upcoming;
    return this.request({ mediaId, file, time, exact: false })
      .then(async (frame) => {
        if (!frame) return;
        try {
          await frame.readPlanes();
        } finally {
          frame.release();
        }
      })
      .catch(() => {
        // The request that shows the clip opens it again and reports why it cannot.
        if (this.upcoming === upcoming) this.clearVideo({ mediaId });
      })
      .finally(() => {
        upcoming.running = false;
      });
  }

  /** Lets go what was readied ahead and not asked for since (playing stopped: nothing comes up). */
  releasePrepared(): void {
    if (this.spare) this.dropSpare(this.spare);
    if (this.upcoming) this.clearVideo({ mediaId: this.upcoming.mediaId });
  }

  private prepareSpare(mediaId: string, file: File, time: number): Promise<void> {
    const current = this.spare;
    if (current && ((current.mediaId === mediaId && current.time === time) || !current.ready)) return Promise.resolve();
    if (current) this.dropSpare(current);
    const spare: Spare = { mediaId, time, sink: null, ready: false, dropped: false, readying: Promise.resolve() };
    this.spare = spare;
    spare.readying = (async () => {
      try {
        const sink = newSink(await this.open(file));
        spare.sink = sink;
        if (spare.dropped) return;
        const frame = await this.seek(sink, time);
        if (!frame) return;
        try {
          await frame.readPlanes();
        } finally {
          frame.release();
        }
        spare.ready = !spare.dropped && !frame.isClosed;
      } catch {
        // The cut seeks on the media's own decoder, as without a spare.
      } finally {
        if (!spare.ready) {
          if (spare.sink) disposeSink(spare.sink);
          if (this.spare === spare) this.spare = null;
        }
      }
    })();
    return spare.readying;
  }

  private dropSpare(spare: Spare): void {
    spare.dropped = true;
    if (this.spare === spare) this.spare = null;
    // One still opening or decoding is closed when it settles.
    if (spare.ready && spare.sink) disposeSink(spare.sink);
  }

  /**
   * The decoder to serve `mediaId` at t: its own, or its spare when that gets there more cheaply.
   * A request its own decoder could only serve by a seek, near where a spare still readies, waits
   * for the spare rather than doing the same decoding again.
   */
  private async sinkFor(mediaId: string, state: MediaState, sink: SinkRecord, t: number): Promise<SinkRecord> {
    const spare = this.spare;
    if (!spare || spare.mediaId !== mediaId) return sink;
    if (!spare.ready && reach(sink, t) === 0 && spare.time <= t && t < spare.time + FORWARD_WINDOW) await spare.readying;
    if (this.spare !== spare || !spare.ready || !spare.sink || reach(spare.sink, t) <= reach(sink, t)) return sink;
    this.spare = null;
    state.sink = spare.sink;
    disposeSink(sink);
    return spare.sink;
  }

  private request({ mediaId, file, time, exact }: { mediaId: string; file: File; time: number; exact: boolean }): Promise<DecodedFrame | null> {
    const state = this.stateOf(mediaId);
    state.lastUsed = ++this.clock;
    const generation = ++state.generation;
    state.inFlight++;
    const run = state.chain.then(async () => {
      const sink = await this.ensureSink(mediaId, state, file);
      if (!exact && generation !== state.generation) return sink.currentFrame?.retain() ?? null;
      return this.resolve(await this.sinkFor(mediaId, state, sink, time), time);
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
    if (this.upcoming?.mediaId === mediaId) this.upcoming = null;
    if (this.spare?.mediaId === mediaId) this.dropSpare(this.spare);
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
    if (this.spare?.sink && !this.spare.sink.disposed) sinks.push(this.spare.sink);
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
          const sink = newSink(source);
          // A clear while opening drops the new decoder at once.
          if (this.media.get(mediaId) !== state) disposeSink(sink);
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
    while (sink.ahead.length > 0 && sink.ahead[0].timestamp <= t) {
      const frame = sink.ahead.shift()!;
      setCurrent(sink, frame);
      sink.lastTime = frame.timestamp;
    }
    if (sink.currentFrame && isValidFor(sink.currentFrame, t)) {
      this.prefetch(sink);
      return sink.currentFrame.retain();
    }
    if (readsOnTo(sink, t)) {
      const found = await this.readForward(sink, t);
      if (found) return found;
    }
    return this.seek(sink, t);
  }

  private async readForward(sink: SinkRecord, t: number): Promise<DecodedFrame | null> {
    try {
      for (;;) {
        if (sink.prefetchPromise) await sink.prefetchPromise;
        let frame: DecodedFrame;
        if (sink.ahead.length > 0) {
          // Every frame decoded so far starts after t: the current one is still the latest.
          if (sink.ahead[0].timestamp > t + FORWARD_SLACK) return sink.currentFrame?.retain() ?? null;
          frame = sink.ahead.shift()!;
        } else if (sink.iterator) {
          const iterator = sink.iterator;
          const step = await iterator.next();
          if (step.done) return null;
          frame = step.value;
          if (sink.iterator !== iterator) {
            frame.release();
            return null;
          }
        } else {
          return null;
        }
        sink.lastTime = frame.timestamp;
        setCurrent(sink, frame);
        if (isValidFor(frame, t)) {
          this.prefetch(sink);
          return frame.retain();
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
      if (sink.disposed) return null;
      const iterator = sink.source.frames(t);
      sink.iterator = iterator;
      sink.lastTime = t;
      const step = await iterator.next();
      if (step.done) return null;
      if (sink.iterator !== iterator) {
        step.value.release();
        return null;
      }
      setCurrent(sink, step.value);
      this.prefetch(sink);
      return step.value.retain();
    } catch (error) {
      console.warn('Failed to seek video:', error);
      closeStream(sink);
      return null;
    }
  }

  /** Fills the decode-ahead window from the running stream, one read at a time. */
  private prefetch(sink: SinkRecord): void {
    if (sink.prefetching || !sink.iterator || sink.ahead.length >= DECODE_AHEAD) return;
    const iterator = sink.iterator;
    sink.prefetching = true;
    sink.prefetchPromise = (async () => {
      try {
        while (sink.iterator === iterator && sink.ahead.length < DECODE_AHEAD) {
          const step = await iterator.next();
          if (step.done) break;
          if (sink.iterator !== iterator) {
            step.value.release();
            break;
          }
          sink.ahead.push(step.value);
        }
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

/** Makes `frame` (whose hold passes to the cache) the current one, letting the previous go. */
function setCurrent(sink: SinkRecord, frame: DecodedFrame): void {
  if (sink.disposed) {
    frame.release();
    return;
  }
  if (sink.currentFrame !== frame) sink.currentFrame?.release();
  sink.currentFrame = frame;
}

function closeStream(sink: SinkRecord): void {
  const iterator = sink.iterator;
  sink.iterator = null;
  for (const frame of sink.ahead.splice(0)) frame.release();
  if (iterator) void iterator.return(undefined).catch(() => undefined);
}

function disposeSink(sink: SinkRecord): void {
  sink.disposed = true;
  closeStream(sink);
  sink.currentFrame?.release();
  sink.currentFrame = null;
  try {
    sink.source.dispose();
  } catch {
    // Already gone.
  }
}

/** The page's frame cache. */
export const videoCache = new VideoCache();
