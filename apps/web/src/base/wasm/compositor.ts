/**
 * The GPU compositor's face in the page: the module's compositor calls with their option checks
 * and error texts, over the compiled module loaded once by ./vistrel-module.ts. The output is a
 * page canvas drawn with WebGL2 (the web view has no WebGPU and no WebGL2 on OffscreenCanvas).
 */
import type {
  ApplyEffectPassesOptions,
  ApplyMaskFeatherOptions,
  FrameDescriptor,
  FrameProfileEntry,
  TextureSource,
  UploadTextureOptions,
  UploadYuvTextureOptions,
  VistrelCompositor,
  YuvPicture,
} from './compositor-types';
import { getLoadedVistrelModule } from './vistrel-module';

export type * from './compositor-types';

type Fn = (...args: unknown[]) => unknown;
interface RawCompositor {
  HEAPU8: Uint8Array;
  UTF8ToString(ptr: number): string;
  stringToUTF8(text: string, ptr: number, max: number): void;
  lengthBytesUTF8(text: string): number;
  vtAdoptContext(context: WebGL2RenderingContext): number;
  vtUploadSource(name: number, source: TextureSource): void;
  [name: `_${string}`]: Fn;
}

export const GPU_NOT_INITIALIZED = 'GPU context not initialized. Call initializeGpu() first.';
export const COMPOSITOR_NOT_INITIALIZED = 'Compositor is not initialized. Call initCompositor() first.';
export const GPU_CONTEXT_LOST = 'The GPU context was lost. Call initializeGpu() again.';
const NO_ADAPTER = 'No WebGPU adapter is available';
// The store id the stand-alone operations upload their input under; page ids never start with NUL.
const STANDALONE_ID = '\u0000standalone';

// The canvas keeps its last frame until the next one is drawn: a web view that paints the page
// without accelerated compositing shows a canvas whose buffer is swapped away one frame late, so
// the newest frame (and any frame just after a resize) would not be what the window shows.
const CONTEXT_ATTRIBUTES: WebGLContextAttributes = {
  alpha: true,
  depth: false,
  stencil: false,
  antialias: false,
  premultipliedAlpha: false,
  preserveDrawingBuffer: true,
  powerPreference: 'high-performance',
};

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** Checks an options object and its members; the texts are the module's. */
function requireOptions(value: unknown, call: string, members: readonly string[]): Record<string, unknown> {
  if (!isObject(value)) throw new Error(`${call} expects an options object`);
  for (const name of members) {
    if (value[name] === undefined || value[name] === null) throw new Error(`Missing property '${name}'`);
  }
  return value;
}

function requireSize(call: string, width: unknown, height: unknown): [number, number] {
  const ok = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= 65535;
  if (!ok(width) || !ok(height)) throw new Error(`${call}: width and height must be whole numbers from 1 to 65535`);
  return [width, height];
}

/** The pixel size of an image source, when it has one. */
function naturalSize(source: TextureSource): [number, number] | null {
  const s = source as unknown as Record<string, unknown>;
  if (typeof s.displayWidth === 'number') return [s.displayWidth, s.displayHeight as number];
  if (typeof s.videoWidth === 'number') return [s.videoWidth, s.videoHeight as number];
  if (typeof s.naturalWidth === 'number') return [s.naturalWidth, s.naturalHeight as number];
  if (typeof s.width === 'number') return [s.width, s.height as number];
  return null;
}

function isCanvas(source: TextureSource): source is OffscreenCanvas | HTMLCanvasElement {
  return (
    (typeof OffscreenCanvas !== 'undefined' && source instanceof OffscreenCanvas) ||
    (typeof HTMLCanvasElement !== 'undefined' && source instanceof HTMLCanvasElement)
  );
}

function scratchCanvas(width: number, height: number): OffscreenCanvas | HTMLCanvasElement {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

/** Reads a source's pixels (straight alpha) at width x height through a 2-D context. */
function readPixels(source: TextureSource, width: number, height: number): Uint8ClampedArray {
  const size = naturalSize(source);
  const direct = isCanvas(source) && size !== null && size[0] === width && size[1] === height;
  let context: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D | null = null;
  if (direct) {
    context = source.getContext('2d') as OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D | null;
  }
  if (!context) {
    const canvas = scratchCanvas(width, height);
    context = canvas.getContext('2d', { willReadFrequently: true }) as
      | OffscreenCanvasRenderingContext2D
      | CanvasRenderingContext2D
      | null;
    if (!context) throw new Error('Failed to get 2d context for texture import');
    try {
      context.drawImage(source as CanvasImageSource, 0, 0, width, height);
    } catch {
      throw new Error('Failed to read pixel data from canvas');
    }
  }
  try {
    return context.getImageData(0, 0, width, height).data;
  } catch {
    throw new Error('Failed to read pixel data from canvas');
  }
}

export function createCompositor(raw: RawCompositor): VistrelCompositor {
  let canvas: HTMLCanvasElement | null = null;
  let lost = false;
  let profile: FrameProfileEntry[] = [];
  // The last frame's own timings; its profile is read from the module only when asked for.
  let lastFrameTimes: { started: number; serialized: number; configured: number; ended: number } | null = null;

  const fail = (ptr: unknown) => {
    if (ptr) throw new Error(raw.UTF8ToString(ptr as number));
  };
  // Copies text into the module's memory for the length of one call.
  const withText = <T>(text: string, use: (ptr: number) => T): T => {
    const size = raw.lengthBytesUTF8(text) + 1;
    const ptr = raw._malloc(size) as number;
    try {
      raw.stringToUTF8(text, ptr, size);
      return use(ptr);
    } finally {
      raw._free(ptr);
    }
  };
  const checkGpu = () => {
    if (lost) throw new Error(GPU_CONTEXT_LOST);
    if (!canvas || raw._vc_gpu_ready() !== 1) throw new Error(GPU_NOT_INITIALIZED);
  };
  const checkCompositor = () => {
    if (lost) throw new Error(GPU_CONTEXT_LOST);
    if (!canvas || raw._vc_compositor_ready() !== 1) throw new Error(COMPOSITOR_NOT_INITIALIZED);
  };

  const upload = (id: string, source: TextureSource, width: number, height: number) => {
    const size = naturalSize(source);
    const name = withText(id, (p) => raw._vc_prepare_texture(p, width, height) as number);
    if (name === 0) throw new Error(raw.UTF8ToString(raw._vc_error() as number));
    if (size && size[0] === width && size[1] === height) {
      try {
        raw.vtUploadSource(name, source);
        return;
      } catch {
        // Not every source can go straight to a texture here: read it through a 2-D context.
      }
    }
    const pixels = readPixels(source, width, height);
    const ptr = raw._malloc(pixels.length) as number;
    try {
      raw.HEAPU8.set(pixels, ptr);
      withText(id, (p) => fail(raw._vc_upload_pixels(p, width, height, ptr)));
    } finally {
      raw._free(ptr);
    }
  };

  const resultCanvas = (width: number, height: number): OffscreenCanvas => {
    if (typeof OffscreenCanvas === 'undefined') throw new Error('OffscreenCanvas is not supported in this environment');
    const size = raw._vc_result_size() as number;
    const ptr = raw._vc_result_pixels() as number;
    const pixels = new Uint8ClampedArray(raw.HEAPU8.subarray(ptr, ptr + size));
    const out = new OffscreenCanvas(width, height);
    const context = out.getContext('2d');
    if (!context) throw new Error('Failed to get 2d context for texture import');
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
    return out;
  };

  const standalone = (source: TextureSource, width: number, height: number, run: (id: number) => unknown) => {
    upload(STANDALONE_ID, source, width, height);
    try {
      withText(STANDALONE_ID, (p) => fail(run(p)));
      return resultCanvas(width, height);
    } finally {
      withText(STANDALONE_ID, (p) => raw._vc_release_texture(p));
    }
  };

  const contextListeners = new Set<(state: 'lost' | 'restored') => void>();

  // The module's profile of the last frame, with the text conversion and canvas resize done here added.
  const readProfile = (times: { started: number; serialized: number; configured: number; ended: number }): FrameProfileEntry[] => {
    const entries = JSON.parse(raw.UTF8ToString(raw._vc_last_frame_profile() as number)) as FrameProfileEntry[];
    for (const entry of entries) {
      if (entry.name === 'wasm.deserialize') entry.durationMs += times.serialized - times.started;
      if (entry.name === 'wasm.surfaceConfigure') entry.durationMs += times.configured - times.serialized;
      if (entry.name === 'wasm.renderFrameToSurface') entry.durationMs = times.ended - times.started;
    }
    return entries;
  };

  // One frame through the module (`run` gets the frame's text); its timings are kept for the
  // profile. A frame drawn on the canvas sizes it; one read back off screen leaves it as it is.
  const composite = (frame: FrameDescriptor, run: (text: number) => unknown, onCanvas = true) => {
    checkCompositor();
    const started = performance.now();
    const text = JSON.stringify(frame ?? null);
    const serialized = performance.now();
    const c = canvas!;
    if (onCanvas && isObject(frame) && (c.width !== frame.width || c.height !== frame.height)) {
      const [w, h] = requireSize('renderFrame', frame.width, frame.height);
      c.width = w;
      c.height = h;
    }
    const configured = performance.now();
    withText(text, (p) => fail(run(p)));
    lastFrameTimes = { started, serialized, configured, ended: performance.now() };
  };

  return {
    onContextChange(listener) {
      contextListeners.add(listener);
      return () => contextListeners.delete(listener);
    },

    async initializeGpu() {
      if (canvas && !lost && raw._vc_gpu_ready() === 1) return;
      if (typeof document === 'undefined') throw new Error(NO_ADAPTER);
      let next: HTMLCanvasElement;
      let context: WebGL2RenderingContext | null;
      try {
        next = document.createElement('canvas');
        next.width = 1;
        next.height = 1;
        context = next.getContext('webgl2', CONTEXT_ATTRIBUTES);
      } catch (error) {
        throw new Error(`Failed to request a WebGPU device: ${messageOf(error)}`);
      }
      if (!context) throw new Error(NO_ADAPTER);
      raw.vtAdoptContext(context);
      const error = raw._vc_initialize_gpu() as number;
      if (error) throw new Error(`Failed to request a WebGPU device: ${raw.UTF8ToString(error)}`);
      next.addEventListener('webglcontextlost', (event) => {
        // Let the browser restore it later; until a new initializeGpu() every call refuses.
        event.preventDefault();
        if (canvas !== next) return;
        lost = true;
        raw._vc_mark_lost();
        for (const listener of [...contextListeners]) listener('lost');
      });
      next.addEventListener('webglcontextrestored', () => {
        if (canvas !== next) return;
        for (const listener of [...contextListeners]) listener('restored');
      });
      canvas = next;
      lost = false;
      profile = [];
      lastFrameTimes = null;
    },

    initCompositor(width, height) {
      if (lost) throw new Error(GPU_CONTEXT_LOST);
      if (!canvas || raw._vc_gpu_ready() !== 1) throw new Error(GPU_NOT_INITIALIZED);
      if (typeof document === 'undefined') throw new Error('Document is not available');
      const [w, h] = requireSize('initCompositor', width, height);
      if (!(canvas instanceof HTMLCanvasElement)) throw new Error('Failed to create compositor canvas');
      fail(raw._vc_init_compositor(w, h));
      canvas.width = w;
      canvas.height = h;
    },

    resizeCompositor(width, height) {
      checkCompositor();
      const [w, h] = requireSize('resizeCompositor', width, height);
      fail(raw._vc_resize_compositor(w, h));
      canvas!.width = w;
      canvas!.height = h;
    },

    getCompositorCanvas() {
      checkCompositor();
      return canvas!;
    },

    uploadTexture(options: UploadTextureOptions) {
      const o = requireOptions(options, 'uploadTexture', ['id', 'source', 'width', 'height']);
      checkGpu();
      if (typeof o.id !== 'string') throw new Error("uploadTexture: 'id' must be a string");
      const [w, h] = requireSize('uploadTexture', o.width, o.height);
      upload(o.id, o.source as TextureSource, w, h);
    },

    uploadYuvTexture(options: UploadYuvTextureOptions) {
      const o = requireOptions(options, 'uploadYuvTexture', ['id', 'picture']);
      checkGpu();
      if (typeof o.id !== 'string') throw new Error("uploadYuvTexture: 'id' must be a string");
      const picture = requireOptions(o.picture, 'uploadYuvTexture', ['format', 'width', 'height', 'data', 'planes', 'matrix']) as unknown as YuvPicture;
      const [w, h] = requireSize('uploadYuvTexture', picture.width, picture.height);
      if (picture.format !== 'I420' && picture.format !== 'NV12') {
        throw new Error(`uploadYuvTexture: unknown picture format '${String(picture.format)}'`);
      }
      if (!(picture.data instanceof Uint8Array)) throw new Error("uploadYuvTexture: 'data' must be a Uint8Array");
      const shown = o.shown === undefined ? null : requireOptions(o.shown, 'uploadYuvTexture', ['width', 'height']);
      const [sw, sh] = shown ? requireSize('uploadYuvTexture', shown.width, shown.height) : [w, h];
      const plane = (i: number): [number, number] => {
        const p = picture.planes[i];
        return p ? [p.offset, p.stride] : [0, 0];
      };
      const data = picture.data;
      withText(o.id, (id) => {
        // The module's buffer for the bytes; asked for after every allocation, since memory may grow.
        const ptr = raw._vc_yuv_buffer(data.byteLength) as number;
        raw.HEAPU8.set(data, ptr);
        fail(
          raw._vc_upload_yuv(id, picture.format === 'NV12' ? 1 : 0, w, h, ptr, data.byteLength, ...plane(0), ...plane(1), ...plane(2),
            picture.matrix === 'bt601' ? 0 : 1, picture.fullRange ? 1 : 0, Math.min(sw, w), Math.min(sh, h)),
        );
      });
    },

    releaseTexture(id) {
      if (lost || !canvas) return;
      withText(String(id), (p) => raw._vc_release_texture(p));
    },

    renderFrame(frame: FrameDescriptor) {
      composite(frame, (p) => raw._vc_render_frame(p));
    },

    renderFramePixels(frame: FrameDescriptor) {
      composite(frame, (p) => raw._vc_render_frame_pixels(p), false);
      const ptr = raw._vc_frame_pixels() as number;
      return raw.HEAPU8.subarray(ptr, ptr + (raw._vc_frame_pixels_size() as number));
    },

    renderFrameForCapture(frame: FrameDescriptor) {
      composite(frame, (p) => raw._vc_render_frame_for_capture(p));
      return canvas!;
    },

    getLastFrameProfile() {
      if (lastFrameTimes) {
        profile = readProfile(lastFrameTimes);
        lastFrameTimes = null;
      }
      return profile.map((entry) => ({ ...entry }));
    },

    applyEffectPasses(options: ApplyEffectPassesOptions) {
      const o = requireOptions(options, 'applyEffectPasses', ['source', 'width', 'height', 'passes']);
      if (!Array.isArray(o.passes) || o.passes.length === 0) throw new Error('At least one effect pass is required');
      checkGpu();
      const [w, h] = requireSize('applyEffectPasses', o.width, o.height);
      const passes = JSON.stringify(o.passes);
      return standalone(o.source as TextureSource, w, h, (id) =>
        withText(passes, (p) => raw._vc_apply_effect_passes(id, w, h, p)),
      );
    },

    applyMaskFeather(options: ApplyMaskFeatherOptions) {
      const o = requireOptions(options, 'applyMaskFeather', ['mask', 'width', 'height', 'feather']);
      checkGpu();
      const [w, h] = requireSize('applyMaskFeather', o.width, o.height);
      if (typeof o.feather !== 'number' || !Number.isFinite(o.feather)) {
        throw new Error("applyMaskFeather: 'feather' must be a number");
      }
      const feather = o.feather;
      return standalone(o.mask as TextureSource, w, h, (id) => raw._vc_apply_mask_feather(id, w, h, feather));
    },
  };
}

let compositor: VistrelCompositor | null = null;

/** The page's one compositor over the loaded module (loadVistrelModule() must have finished). */
export function getCompositor(): VistrelCompositor {
  if (compositor) return compositor;
  const raw = getLoadedVistrelModule();
  if (!raw) throw new Error('The compositor module is not loaded yet: await loadVistrelModule() first');
  compositor = createCompositor(raw as unknown as RawCompositor);
  return compositor;
}
