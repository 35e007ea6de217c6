/**
 * Decoded video pictures: a frame held by count, the decoder's pooled canvases and plane buffers
 * that frames are drawn or copied into, and the file source that decodes them through mediabunny.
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
