/**
 * Decoded video frames by media and time: one forward-reading decoder per media with a short
 * decode-ahead window, seeking when a request jumps, and a least-recently-used bound on open
 * decoders, plus one spare decoder of an open media readied ahead for a cut into another part of it.
 * Frames are shared by count: the cache holds its current and look-ahead frames, every
 * answer is a hold of its caller, and a frame closes (its canvas going back to its decoder's pool)
 * when the last holder lets go.
 */
import { ALL_FORMATS, BlobSource, Input, VideoSampleSink, type VideoSample } from 'mediabunny';
import type { YuvPicture } from '@/base/wasm/compositor-types';

/** A picture the compositor can upload as it is. */
export type FramePicture = HTMLCanvasElement | OffscreenCanvas;

/**
 * One decoded picture. Starts with one hold (its producer's); `retain` adds one, `release` drops
 * one, and the last release closes the picture. A released frame's `source` must not be read: its
 * canvas may already hold a later picture.
 */
export class DecodedFrame {
  private holds = 1;
  private picture: FramePicture | (() => FramePicture);
  private planesRead: Promise<YuvPicture | null> | null = null;
  private planesCopied: YuvPicture | null = null;

  /**
   * `picture` may be a function: it is then called once, when `source` is first read.
   * `copyPlanes`, when given, copies the decoded planes out, once, when `readPlanes` is first called.
   * `settle` makes sure the drawn picture shows (see `whenPainted`).
   */
  constructor(
    picture: FramePicture | (() => FramePicture),
    readonly width: number,
    readonly height: number,
    /** Seconds. */
    readonly timestamp: number,
    readonly duration: number,
    private readonly close: () => void = () => undefined,
    private readonly copyPlanes?: () => Promise<YuvPicture | null>,
    private readonly settle: (frame: DecodedFrame) => Promise<void> = async () => undefined,
  ) {
    this.picture = picture;
  }

  /**
   * Resolves once `source` holds the decoded picture (rejects when it cannot be had). Renders that
   * must show every frame as decoded (export, stills) wait for it; a frame whose picture is
   * drawn lazily may otherwise hand over a canvas the web view has not yet painted.
   */
  whenPainted(): Promise<void> {
    return this.settle(this);
  }

  get source(): FramePicture {
    if (typeof this.picture === 'function') this.picture = this.picture();
    return this.picture;
  }

  /**
   * The picture in the decoder's own planar layout, or null when it has none the compositor takes
   * (it is then drawn through `source`). Copied once; later calls share the first copy.
   */
  readPlanes(): Promise<YuvPicture | null> {
    if (!this.planesRead) {
      const copy = this.copyPlanes && this.holds > 0 ? this.copyPlanes() : Promise.resolve(null);
      this.planesRead = copy.then((planes) => (this.planesCopied = planes));
    }
    return this.planesRead;
  }

  /** What `readPlanes` gave once it settled; null before. Valid while the frame is held. */
  get planes(): YuvPicture | null {
    return this.holds > 0 ? this.planesCopied : null;
  }

  get isClosed(): boolean {
    return this.holds === 0;
  }

  retain(): this {
    if (this.holds === 0) throw new Error('A closed video frame cannot be held again');
    this.holds++;
    return this;
  }

  release(): void {
    if (this.holds === 0) return;
    if (--this.holds === 0) this.close();
  }
}

/** An opened media file: a stream of frames from a start time, and its teardown. */
export interface VideoFrameSource {
  frames(startSeconds: number): AsyncGenerator<DecodedFrame, void, unknown>;
  dispose(): void;
}

export type OpenVideoSource = (file: File) => Promise<VideoFrameSource>;

let openFrames = 0;
/** Decoded pictures made by the page's decoders and not yet closed (leak checks). */
export const openVideoFrameCount = (): number => openFrames;

/** How often, and how far apart (ms), an opaque picture that came out transparent is drawn again. */
const PAINT_ATTEMPTS = 40;
const PAINT_RETRY_MS = 5;

/** Canvases a decoder keeps for reuse once their frames close. */
const CANVAS_POOL_SIZE = 6;
/** Plane buffers a decoder keeps for reuse once their frames close. */
const BUFFER_POOL_SIZE = 6;

/**
 * The matrix a picture is converted with when it names none. This web view itself names BT.601
 * (smpte170m) for an H.264 stream without a colour description, and draws it so.
 */
export const UNTAGGED_MATRIX: YuvPicture['matrix'] = 'bt601';

/** How a sample's values map to RGB, or null when the compositor cannot convert them itself. */
export function planarLayoutOf(
  sample: Pick<VideoSample, 'format' | 'rotation' | 'flip' | 'visibleRect' | 'displayWidth' | 'displayHeight' | 'colorSpace'>,
): Pick<YuvPicture, 'format' | 'matrix' | 'fullRange'> | null {
  const format = sample.format;
  if (format !== 'I420' && format !== 'NV12') return null;
  // Turned, mirrored or stretched pictures keep the 2-D draw, which applies those.
  if (sample.rotation !== 0 || sample.flip) return null;
  if (sample.displayWidth !== sample.visibleRect.width || sample.displayHeight !== sample.visibleRect.height) return null;
  const named = sample.colorSpace.matrix;
  const matrix = named === null ? UNTAGGED_MATRIX : named === 'bt709' ? 'bt709' : named === 'bt470bg' || named === 'smpte170m' ? 'bt601' : null;
  if (!matrix) return null;
  return { format, matrix, fullRange: sample.colorSpace.fullRange === true };
}

/**
 * Frames over the decoder's samples. A sample is drawn upright at its display size into a canvas
 * of the decoder's pool only when its picture is first read, so frames that are skipped (dropped
 * in playback, read past on a jump) cost no drawing; closing the frame closes the sample and gives
 * the canvas back. A picture in a planar 4:2:0 layout is instead copied out as it is (into a
 * buffer of the decoder's pool) when its planes are first asked for, and the compositor converts
 * it: in this web view that copy costs a fraction of a 2-D draw plus a canvas upload.
 */
export function pooledFrames() {
  const pool: OffscreenCanvas[] = [];
  const buffers: ArrayBuffer[] = [];
  return (sample: VideoSample): DecodedFrame => {
    const width = sample.displayWidth;
    const height = sample.displayHeight;
    let canvas: OffscreenCanvas | undefined;
    const paint = (target: OffscreenCanvas) => {
      const ctx = target.getContext('2d');
      if (!ctx) throw new Error('Failed to create 2D rendering context');
      if (sample.hasAlpha !== false) ctx.clearRect(0, 0, width, height);
      sample.draw(ctx, 0, 0, width, height);
      return ctx;
    };
    const draw = (): OffscreenCanvas => {
      canvas = pool.pop();
      if (canvas && (canvas.width !== width || canvas.height !== height)) canvas = undefined;
      canvas ??= new OffscreenCanvas(width, height);
      paint(canvas);
      return canvas;
    };
    let buffer: ArrayBuffer | undefined;
    let copying: Promise<unknown> | null = null;
    const copyPlanes = async (): Promise<YuvPicture | null> => {
      const layout = planarLayoutOf(sample);
      if (!layout) return null;
      const size = sample.allocationSize();
      const index = buffers.findIndex((b) => b.byteLength >= size);
      buffer = index >= 0 ? buffers.splice(index, 1)[0] : new ArrayBuffer(size);
      const data = new Uint8Array(buffer, 0, size);
      const copy = sample.copyTo(data);
      copying = copy;
      try {
        const planes = await copy;
        return { ...layout, width, height, data, planes: planes.map(({ offset, stride }) => ({ offset, stride })) };
      } catch (error) {
        console.warn('Copying a decoded picture failed; it is drawn instead:', error);
        return null;
      } finally {
        copying = null;
      }
    };
    // The web view's first draws of decoded pictures (and more of them under load) can leave the
    // canvas untouched although the picture decoded: an opaque picture whose middle pixel came
    // out transparent is drawn again after a pause, and fails its render when it never shows.
    const settle = async (frame: DecodedFrame) => {
      if (sample.hasAlpha !== false || frame.isClosed) return;
      const target = frame.source as OffscreenCanvas;
      const x = Math.floor(width / 2);
      const y = Math.floor(height / 2);
      for (let attempt = 0; ; attempt++) {
        const ctx = target.getContext('2d');
        if (!ctx || ctx.getImageData(x, y, 1, 1).data[3] !== 0) return;
        if (attempt + 1 >= PAINT_ATTEMPTS) break;
        await new Promise((resolve) => setTimeout(resolve, PAINT_RETRY_MS));
        if (frame.isClosed) return;
        paint(target);
      }
      throw new Error(`The decoded video picture at ${sample.timestamp.toFixed(3)} s could not be drawn`);
    };
    openFrames++;
    const close = () => {
      openFrames--;
      sample.close();
      if (canvas && pool.length < CANVAS_POOL_SIZE) pool.push(canvas);
      const kept = buffer;
      if (!kept) return;
      // A copy still running writes into the buffer until it settles.
      const giveBack = () => {
        if (buffers.length < BUFFER_POOL_SIZE) buffers.push(kept);
      };
      if (copying) copying.then(giveBack, giveBack);
      else giveBack();
    };
    return new DecodedFrame(draw, width, height, sample.timestamp, sample.duration, close, copyPlanes, settle);
  };
}

/** mediabunny over the file: primary video track, pictures decoded through WebCodecs. */
export const openMediabunnySource: OpenVideoSource = async (file) => {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryVideoTrack();
    if (!track) throw new Error('No video track found');
    if (!(await track.canDecode())) throw new Error('Video codec not supported for decoding');
    const sink = new VideoSampleSink(track);
    const frameOf = pooledFrames();
    return {
      async *frames(start) {
        for await (const sample of sink.samples(start)) yield frameOf(sample);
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

const isValidFor = (frame: DecodedFrame | null, t: number): boolean =>
  !!frame && frame.timestamp <= t && t < frame.timestamp + frame.duration;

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
