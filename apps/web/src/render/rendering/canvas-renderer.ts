/**
 * The page's compositor handle with its texture store kept in step with each frame, and
 * `CanvasRenderer`, through which preview, stills, thumbnails and export draw a render tree.
 */
import { incrementCounter, isRenderPerfEnabled, measureSpanAsync, measureSpanSync, onRenderPerfFrameComplete, recordSpan, recordWasmFrameProfile } from '@/base/diagnostics/render-perf';
import { getCompositor } from '@/base/wasm/compositor';
import type { FrameDescriptor, TextureSource, VistrelCompositor } from '@/base/wasm/compositor-types';
import { getGpuGeneration, initializeGpuRenderer } from '@/base/wasm/gpu-renderer';
import { loadVistrelModule, type FrameRate } from '@/base/wasm/media-time';
import { buildFrameDescriptor, scaleFrame, type TextureDescriptor } from './frame-assembly';
import { resolveRenderTree, type ResolveContext } from './resolve';
import type { RootNode } from './scene';

type Any2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
type CacheEntry =
  | { kind: 'rendered'; canvas: OffscreenCanvas; contentHash: string; width: number; height: number }
  | { kind: 'external'; key: object; width: number; height: number; shown: string };

function offscreen(width: number, height: number, label: string): OffscreenCanvas {
  if (typeof OffscreenCanvas === 'undefined') throw new Error(`OffscreenCanvas is required for ${label}`);
  return new OffscreenCanvas(width, height);
}

function sizeOf(source: CanvasImageSource): [number, number] | null {
  const s = source as unknown as Record<string, unknown>;
  if (typeof s.naturalWidth === 'number') return [s.naturalWidth, s.naturalHeight as number];
  if (typeof s.displayWidth === 'number') return [s.displayWidth, s.displayHeight as number];
  if (typeof s.width === 'number') return [s.width, s.height as number];
  return null;
}

/** The compositor canvas's last change: a serial that moves on every frame and resize, who drew, and when (ms). */
export interface CompositorStamp {
  serial: number;
  owner: object | null;
  at: number;
}

/** The page's one compositor and its texture store, keyed by texture id. */
export class WasmCompositor {
  private readonly cache = new Map<string, CacheEntry>();
  private size: { width: number; height: number } | null = null;
  private canvas: HTMLCanvasElement | null = null;
  private generation = getGpuGeneration();
  private drawn: CompositorStamp = { serial: 0, owner: null, at: 0 };

  constructor(private readonly module: () => VistrelCompositor = getCompositor) {}

  /** The canvas's last change: every frame and every resize moves the serial; `owner` is the renderer that drew. */
  get lastFrame(): CompositorStamp {
    return this.drawn;
  }

  private stamp(owner: object | null): void {
    this.drawn = { serial: this.drawn.serial + 1, owner, at: performance.now() };
  }

  ensureInitialized({ width, height }: { width: number; height: number }): void {
    this.ensureCanvas({ width, height });
    if (!this.size || this.size.width !== width || this.size.height !== height) {
      this.module().resizeCompositor(width, height);
      this.stamp(null);
    }
    this.size = { width, height };
  }

  /**
   * The output canvas, made at `width` x `height` when there is none yet; an existing canvas keeps
   * its size and its picture (a resize clears what it shows). For work that never draws on it.
   */
  ensureCanvas({ width, height }: { width: number; height: number }): HTMLCanvasElement {
    const module = this.module();
    // After a lost context the compositor starts on a new canvas and every texture goes up again.
    if (this.generation !== getGpuGeneration()) {
      this.generation = getGpuGeneration();
      this.cache.clear();
      this.canvas = null;
      this.size = null;
      this.stamp(null);
    }
    if (!this.canvas) {
      module.initCompositor(width, height);
      this.canvas = module.getCompositorCanvas();
      this.size = { width, height };
    }
    return this.canvas;
  }

  getCanvas(): HTMLCanvasElement {
    if (!this.canvas) throw new Error('Compositor is not initialized');
    return this.canvas;
  }

  /**
   * Returns how many textures were uploaded (0: the store already held every picture). With a
   * `scale` below 1 (the frame is drawn that much smaller), decoded planes are converted at their
   * size times `scale`, rounded up; at 1 every texture holds its picture at full size.
   */
  syncTextures(textures: ReadonlyArray<TextureDescriptor>, scale = 1): number {
    const module = this.module();
    let uploads = 0;
    const wanted = new Set(textures.map((t) => t.id));
    for (const id of [...this.cache.keys()]) {
      if (wanted.has(id)) continue;
      module.releaseTexture(id);
      this.cache.delete(id);
    }
    for (const texture of textures) {
      const entry = this.cache.get(texture.id);
      if (texture.kind === 'external') {
        const planes = texture.planes && texture.planes.width === texture.width && texture.planes.height === texture.height ? texture.planes : null;
        const shown = planes && scale < 1 ? { width: Math.min(texture.width, Math.ceil(texture.width * scale)), height: Math.min(texture.height, Math.ceil(texture.height * scale)) } : null;
        const shownKey = shown ? `${shown.width}x${shown.height}` : '';
        if (entry?.kind === 'external' && entry.key === texture.sourceKey && entry.width === texture.width && entry.height === texture.height && entry.shown === shownKey) {
          incrementCounter('textureCacheHit');
          continue;
        }
        if (planes) {
          module.uploadYuvTexture(shown ? { id: texture.id, picture: planes, shown } : { id: texture.id, picture: planes });
          incrementCounter('textureUploadYuv');
        } else {
          module.uploadTexture({ id: texture.id, source: this.uploadable(texture), width: texture.width, height: texture.height });
        }
        uploads++;
        incrementCounter('textureUpload');
        incrementCounter('textureUploadPixels', texture.width * texture.height);
        this.cache.set(texture.id, { kind: 'external', key: texture.sourceKey, width: texture.width, height: texture.height, shown: shownKey });
        continue;
      }
      if (entry?.kind === 'rendered' && entry.contentHash === texture.contentHash && entry.width === texture.width && entry.height === texture.height) {
        incrementCounter('textureCacheHit');
        continue;
      }
      const canvas =
        entry?.kind === 'rendered' && entry.width === texture.width && entry.height === texture.height
          ? entry.canvas
          : offscreen(texture.width, texture.height, `texture upload ${texture.id}`);
      const ctx = canvas.getContext('2d') as Any2D | null;
      if (!ctx) throw new Error(`Failed to get 2d context for texture ${texture.id}`);
      ctx.clearRect(0, 0, texture.width, texture.height);
      ctx.save();
      try {
        texture.draw(ctx);
      } finally {
        ctx.restore();
      }
      module.uploadTexture({ id: texture.id, source: canvas, width: texture.width, height: texture.height });
      uploads++;
      incrementCounter('textureUpload');
      incrementCounter('textureUploadPixels', texture.width * texture.height);
      this.cache.set(texture.id, { kind: 'rendered', canvas, contentHash: texture.contentHash, width: texture.width, height: texture.height });
    }
    return uploads;
  }

  /** Sources at their own size go up as they are; others are drawn to the descriptor's size first. */
  private uploadable(texture: Extract<TextureDescriptor, { kind: 'external' }>): TextureSource {
    const size = sizeOf(texture.source);
    if (size && size[0] === texture.width && size[1] === texture.height) return texture.source as TextureSource;
    const canvas = offscreen(texture.width, texture.height, `texture upload ${texture.id}`);
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error(`Failed to get 2d context for texture upload ${texture.id}`);
    ctx.drawImage(texture.source, 0, 0, texture.width, texture.height);
    return canvas;
  }

  render(frame: FrameDescriptor, owner: object | null = null): void {
    const module = this.module();
    this.stamp(owner);
    module.renderFrame(frame);
    this.setShown(true);
    if (isRenderPerfEnabled()) recordWasmFrameProfile(module.getLastFrameProfile());
  }

  /**
   * Composites the frame off screen and returns its pixels (a view valid until the next module
   * call); the output canvas keeps its size and picture.
   */
  renderPixels(frame: FrameDescriptor): Uint8Array {
    const module = this.module();
    const pixels = module.renderFramePixels(frame);
    if (isRenderPerfEnabled()) recordWasmFrameProfile(module.getLastFrameProfile());
    return pixels;
  }

  /**
   * Composites the frame onto the canvas for the video encoder to capture: with its rows stored
   * from the top when `rowsFromTop` (the web view takes the buffer's first row as the top), else
   * as the page shows it.
   */
  renderForCapture(frame: FrameDescriptor, owner: object | null, rowsFromTop: boolean): HTMLCanvasElement {
    const module = this.module();
    this.stamp(owner);
    if (rowsFromTop) module.renderFrameForCapture(frame);
    else module.renderFrame(frame);
    // Rows from the top are the other way up from how the page shows a canvas: hidden until a frame is drawn to be seen.
    this.setShown(!rowsFromTop);
    if (isRenderPerfEnabled()) recordWasmFrameProfile(module.getLastFrameProfile());
    return this.getCanvas();
  }

  private setShown(shown: boolean): void {
    const style = (this.canvas as { style?: CSSStyleDeclaration } | null)?.style;
    const visibility = shown ? '' : 'hidden';
    if (style && style.visibility !== visibility) style.visibility = visibility;
  }

  /** Number of textures held (for tests and diagnostics). */
  get textureCount(): number {
    return this.cache.size;
  }
}

let pageCompositor: WasmCompositor | null = null;
export function getWasmCompositor(): WasmCompositor {
  pageCompositor ??= new WasmCompositor();
  return pageCompositor;
}

/** Loads the module and starts the GPU once per page; rejects when no GPU device could be had. */
export async function ensureGpuReady(): Promise<void> {
  await loadVistrelModule();
  await initializeGpuRenderer();
}

/** A frame read back from the compositor: its pixels, or null when they equal the previous read's. */
export interface FramePixels {
  pixels: Uint8Array | null;
  width: number;
  height: number;
}

/** A frame rendered for capture: the output canvas holding it, or null when it equals the previous capture's. */
export interface FrameCapture {
  canvas: HTMLCanvasElement | null;
  width: number;
  height: number;
}

export class CanvasRenderer implements ResolveContext {
  // The frame text of this renderer's last read-back or capture; with no upload since, the same text gives the same picture.
  private lastOwnFrame: { text: string; kind: 'pixels' | 'capture' } | null = null;

  constructor(
    public width: number,
    public height: number,
    public fps: FrameRate,
    readonly options: { exact?: boolean; compositor?: WasmCompositor; prepare?: () => Promise<void>; video?: ResolveContext['video']; images?: ResolveContext['images'] } = {},
  ) {}

  get exact(): boolean {
    return this.options.exact === true;
  }
  get video(): ResolveContext['video'] {
    return this.options.video;
  }
  get images(): ResolveContext['images'] {
    return this.options.images;
  }

  private get compositor(): WasmCompositor {
    return this.options.compositor ?? getWasmCompositor();
  }

  setSize({ width, height }: { width: number; height: number }): void {
    this.width = width;
    this.height = height;
  }

  // The size `render` draws the picture at when it is not the renderer's own (layout) size.
  private drawSize: { width: number; height: number } | null = null;

  /**
   * Has `render` draw the same picture at `size` (layout stays at the renderer's own size; the
   * picture is scaled), or at the renderer's own size again with null. Read-backs are unaffected.
   */
  setDrawSize(size: { width: number; height: number } | null): void {
    this.drawSize = size && (size.width !== this.width || size.height !== this.height) ? { width: Math.max(1, Math.round(size.width)), height: Math.max(1, Math.round(size.height)) } : null;
  }

  /** The size of the pictures `render` leaves on the output canvas. */
  get drawnSize(): { width: number; height: number } {
    return this.drawSize ?? { width: this.width, height: this.height };
  }

  async render({ node, time }: { node: RootNode; time: number }): Promise<void> {
    await (this.options.prepare ?? ensureGpuReady)();
    const held = await measureSpanAsync('resolve', () => resolveRenderTree({ node, renderer: this, time }));
    try {
      const { frame, textures } = measureSpanSync('buildFrame', () => buildFrameDescriptor({ node, renderer: this }));
      const size = this.drawnSize;
      this.compositor.ensureInitialized(size);
      const scale = Math.min(1, Math.max(size.width / this.width, size.height / this.height));
      measureSpanSync('syncTextures', () => this.compositor.syncTextures(textures, scale));
      measureSpanSync('renderFrame', () => this.compositor.render(scaleFrame(frame, size.width, size.height), this));
    } finally {
      held.release();
    }
  }

  /**
   * Resolves the tree at `time` and uploads its textures, drawing nothing: a render of the same
   * frame at this renderer's size then finds its pictures decoded and in place.
   */
  async preload({ node, time }: { node: RootNode; time: number }): Promise<void> {
    await (this.options.prepare ?? ensureGpuReady)();
    const held = await resolveRenderTree({ node, renderer: this, time });
    try {
      const { textures } = buildFrameDescriptor({ node, renderer: this });
      this.compositor.ensureCanvas({ width: this.width, height: this.height });
      this.compositor.syncTextures(textures);
    } finally {
      held.release();
    }
  }

  /**
   * Renders the tree at `time` off screen (the output canvas keeps its picture) and reads the
   * frame back once. When no texture had to be uploaded and the frame equals this renderer's
   * previous one, nothing is composited or read and `pixels` is null: the picture is unchanged.
   */
  async renderPixels({ node, time }: { node: RootNode; time: number }): Promise<FramePixels> {
    const { frame, changed } = await this.prepareOwnFrame({ node, time }, 'pixels');
    const size = { width: this.width, height: this.height };
    if (!changed) return { pixels: null, ...size };
    const pixels = measureSpanSync('renderFrame', () => this.compositor.renderPixels(frame));
    this.lastOwnFrame = { text: JSON.stringify(frame), kind: 'pixels' };
    return { pixels, ...size };
  }

  /**
   * Renders the tree at `time` onto the output canvas for the video encoder to capture (rows
   * stored from the top when `rowsFromTop`; see `VistrelCompositor.renderFrameForCapture`),
   * without reading it back.
   * When no texture had to be uploaded and the frame equals this renderer's previous capture,
   * nothing is composited and `canvas` is null: the previous capture shows this frame too.
   */
  async renderForCapture({ node, time, rowsFromTop }: { node: RootNode; time: number; rowsFromTop: boolean }): Promise<FrameCapture> {
    const { frame, changed } = await this.prepareOwnFrame({ node, time }, 'capture');
    const size = { width: this.width, height: this.height };
    if (!changed) return { canvas: null, ...size };
    const canvas = measureSpanSync('renderFrame', () => this.compositor.renderForCapture(frame, this, rowsFromTop));
    this.lastOwnFrame = { text: JSON.stringify(frame), kind: 'capture' };
    return { canvas, ...size };
  }

  /** Resolves, builds and syncs the frame at `time`; `changed` is false when it repeats this renderer's last one of `kind`. */
  private async prepareOwnFrame({ node, time }: { node: RootNode; time: number }, kind: 'pixels' | 'capture'): Promise<{ frame: FrameDescriptor; changed: boolean }> {
    await (this.options.prepare ?? ensureGpuReady)();
    const held = await measureSpanAsync('resolve', () => resolveRenderTree({ node, renderer: this, time }));
    let uploads: number;
    let frame: FrameDescriptor;
    try {
      const built = measureSpanSync('buildFrame', () => buildFrameDescriptor({ node, renderer: this }));
      frame = built.frame;
      const size = { width: this.width, height: this.height };
      // A read-back draws nothing on the output canvas, whose picture is the preview's.
      if (kind === 'pixels') this.compositor.ensureCanvas(size);
      else this.compositor.ensureInitialized(size);
      uploads = measureSpanSync('syncTextures', () => this.compositor.syncTextures(built.textures));
    } finally {
      held.release();
    }
    const last = this.lastOwnFrame;
    this.lastOwnFrame = null;
    if (uploads === 0 && last?.kind === kind && last.text === JSON.stringify(frame)) {
      this.lastOwnFrame = last;
      return { frame, changed: false };
    }
    return { frame, changed: true };
  }

  // The last picture `renderToCanvas` read back, for a frame that repeats it.
  private lastPicture: ImageData | null = null;

  /**
   * Renders the tree at `time` into `targetCanvas`, scaled to its size. The frame is composited off
   * screen and read back: the output canvas, which the preview shows, keeps its picture.
   */
  async renderToCanvas({ node, time, targetCanvas }: { node: RootNode; time: number; targetCanvas: HTMLCanvasElement | OffscreenCanvas }): Promise<void> {
    const { pixels, width, height } = await this.renderPixels({ node, time });
    const started = performance.now();
    // The read-back is a view into the module's memory: copied before anything else runs.
    if (pixels) this.lastPicture = new ImageData(new Uint8ClampedArray(pixels), width, height);
    const picture = this.lastPicture;
    if (!picture) throw new Error('Failed to read the rendered frame');
    const ctx = targetCanvas.getContext('2d') as Any2D | null;
    if (!ctx) throw new Error('Failed to get target canvas context');
    if (targetCanvas.width === width && targetCanvas.height === height) {
      ctx.putImageData(picture, 0, 0);
    } else {
      const staging = offscreen(width, height, 'a scaled still');
      const stagingContext = staging.getContext('2d');
      if (!stagingContext) throw new Error('Failed to get 2d context for a scaled still');
      stagingContext.putImageData(picture, 0, 0);
      ctx.drawImage(staging, 0, 0, targetCanvas.width, targetCanvas.height);
    }
    recordSpan('drawImage', performance.now() - started);
    onRenderPerfFrameComplete();
  }

  /**
   * The output canvas, for the preview to mount; made at the size this renderer draws at when the
   * page has none yet. An existing canvas keeps its size and picture until `render` draws the next.
   */
  async getOutputCanvas(): Promise<HTMLCanvasElement> {
    await (this.options.prepare ?? ensureGpuReady)();
    return this.compositor.ensureCanvas(this.drawnSize);
  }
}
