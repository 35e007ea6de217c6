// Loaded into a page by the compositor journeys (chromium) and by the desktop's compositor test
// (the real window): renders a table of small frames on the GPU and holds every pixel against the
// CPU reference of the same frame, plus the upload, error, stand-alone and context-loss checks.
import createVistrelReference from '@/base/wasm/generated/vistrel-reference.js';
import { getCompositor } from '@/base/wasm/compositor';
import type {
  BlendMode,
  EffectPassDescriptor,
  FrameDescriptor,
  LayerDescriptor,
  LayerMaskDescriptor,
  VistrelCompositor,
} from '@/base/wasm/compositor-types';
import { BLEND_MODES } from '@/base/wasm/compositor-types';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import { benchmark } from './support/compositor-bench';
import { frame, H, image, layer, W } from './support/compositor-frames';
import { leaveOnScreen } from './support/compositor-shown';
import { partialLayers, type PartialHarnessContext } from './support/compositor-partial';
import { decodedRoads, putReference, yuvUploads, type YuvHarnessContext } from './support/compositor-yuv';

type Raw = Record<string, (...args: unknown[]) => unknown> & {
  HEAPU8: Uint8Array;
  UTF8ToString(ptr: number): string;
  stringToUTF8(text: string, ptr: number, max: number): void;
  lengthBytesUTF8(text: string): number;
};

let reference: Raw;
let compositor: VistrelCompositor;

async function fetchBinary(name: string): Promise<Uint8Array> {
  return new Uint8Array(await (await fetch(`/__e2e__/${name}`)).arrayBuffer());
}

/** Loads both modules; the window test hands the binaries over (its page cannot fetch them). */
async function ready(binaries?: { module: Uint8Array; reference: Uint8Array }): Promise<string> {
  const module = binaries?.module ?? (await fetchBinary('vistrel.wasm'));
  const ref = binaries?.reference ?? (await fetchBinary('vistrel-reference.wasm'));
  // The binaries are handed over, so the glue never needs to build a URL next to itself.
  const locateFile = (path: string) => path;
  await loadVistrelModule({ wasmBinary: module, locateFile });
  reference = (await createVistrelReference({ wasmBinary: ref, locateFile })) as unknown as Raw;
  compositor = getCompositor();
  await compositor.initializeGpu();
  compositor.initCompositor(W, H);
  const gl = compositor.getCompositorCanvas().getContext('webgl2');
  return gl ? String(gl.getParameter(gl.VERSION)) : 'no context';
}

// ---- fixtures: pixels made here, alpha only 0 or 255 so both sides read identical texels ----

const FIXTURES: Record<string, () => ImageData> = {
  base: () => image(W, H, (x, y) => [40 + x * 3, 200 - y * 3, 90 + ((x * y) % 60), 255]),
  photo: () => image(40, 30, (x, y) => [x * 6, y * 8, 128 + Math.round(60 * Math.sin(x / 4 + y / 6)), 255]),
  disc: () =>
    image(32, 32, (x, y) => ((x - 15.5) ** 2 + (y - 15.5) ** 2 <= 14 ** 2 ? [230, 120 + x * 3, 40 + y * 5, 255] : [0, 0, 0, 0])),
  mask: () =>
    image(W, H, (x, y) => ((x - 28) ** 2 + (y - 24) ** 2 <= 15 ** 2 || (x > 44 && y > 8 && y < 30) ? [255, 255, 255, 255] : [0, 0, 0, 0])),
  'white-square': () => image(W, H, (x, y) => (x >= 22 && x < 42 && y >= 14 && y < 34 ? [255, 255, 255, 255] : [0, 0, 0, 0])),
  white: () => image(W, H, () => [255, 255, 255, 255]),
};

function canvasOf(data: ImageData): OffscreenCanvas {
  const canvas = new OffscreenCanvas(data.width, data.height);
  canvas.getContext('2d')!.putImageData(data, 0, 0);
  return canvas;
}

function withText<T>(raw: Raw, text: string, use: (ptr: number) => T): T {
  const size = raw.lengthBytesUTF8(text) + 1;
  const ptr = raw._malloc(size) as number;
  try {
    raw.stringToUTF8(text, ptr, size);
    return use(ptr);
  } finally {
    raw._free(ptr);
  }
}

/** Puts the picture under `id` into both the compositor and the CPU reference. */
function putImage(id: string, data: ImageData): void {
  compositor.uploadTexture({ id, source: canvasOf(data), width: data.width, height: data.height });
  const ptr = reference._malloc(data.data.length) as number;
  reference.HEAPU8.set(data.data, ptr);
  withText(reference, id, (p) => reference._vr_put_image(p, data.width, data.height, ptr));
  reference._free(ptr);
}

function loadFixtures(): void {
  reference._vr_clear_images();
  for (const [id, make] of Object.entries(FIXTURES)) putImage(id, make());
}

function referencePixels(): Uint8Array {
  const w = reference._vr_result_width() as number;
  const h = reference._vr_result_height() as number;
  const ptr = reference._vr_result_pixels() as number;
  return reference.HEAPU8.slice(ptr, ptr + w * h * 4);
}

function referenceFrame(frame: FrameDescriptor): Uint8Array {
  const error = withText(reference, JSON.stringify(frame), (p) => reference._vr_render_frame(p)) as number;
  if (error) throw new Error(`reference: ${reference.UTF8ToString(error)}`);
  return referencePixels();
}

/** The compositor canvas's pixels, rows from the top, read in the task that drew them. */
function gpuPixels(): Uint8Array {
  const canvas = compositor.getCompositorCanvas();
  const gl = canvas.getContext('webgl2')!;
  const { width: w, height: h } = canvas;
  const raw = new Uint8Array(w * h * 4);
  gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, raw);
  const out = new Uint8Array(raw.length);
  for (let y = 0; y < h; y++) out.set(raw.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
  return out;
}

// ---- the case table ----

const blur = (sigma: number, direction: [number, number], step = 1): EffectPassDescriptor => ({
  shader: 'gaussian-blur',
  uniforms: { u_sigma: sigma, u_step: step, u_direction: direction },
});

const photo = (extra: Partial<LayerDescriptor> = {}, transform: Partial<LayerDescriptor['transform']> = {}) =>
  layer('photo', { opacity: 0.8, ...extra }, { centerX: 30.5, centerY: 22, width: 36, height: 26, ...transform });

const masked = (mask: LayerMaskDescriptor) => frame([layer('base'), layer('disc', { mask }, { width: 44, height: 44, centerX: 30, centerY: 25 })]);

export const CASES: Array<{ name: string; frame: FrameDescriptor }> = [
  // Blend cases place the photo texel for texel, so both sides blend the same 8-bit colours (the
  // non-separable modes magnify the last bit of interpolated near-grey colours).
  ...BLEND_MODES.map((mode: BlendMode) => ({
    name: `blend ${mode}`,
    frame: frame([layer('base'), photo({ blendMode: mode }, { centerX: 32, centerY: 24, width: 40, height: 30 })]),
  })),
  ...[0, 37, 90].flatMap((rotationDegrees) =>
    [
      [false, false],
      [true, false],
      [false, true],
    ].map(([flipX, flipY]) => ({
      name: `rotate ${rotationDegrees}${flipX ? ' flipX' : ''}${flipY ? ' flipY' : ''}`,
      frame: frame([layer('base'), photo({ opacity: 1 }, { rotationDegrees, flipX, flipY }), layer('disc', {}, { width: 20, height: 20, centerX: 12, centerY: 12, rotationDegrees: -rotationDegrees, flipX })]),
    })),
  ),
  { name: 'hard mask', frame: masked({ textureId: 'mask', feather: 0, inverted: false }) },
  { name: 'inverted hard mask', frame: masked({ textureId: 'mask', feather: 0, inverted: true }) },
  { name: 'feathered mask', frame: masked({ textureId: 'mask', feather: 8, inverted: false }) },
  { name: 'inverted feathered mask', frame: masked({ textureId: 'mask', feather: 5, inverted: true }) },
  { name: 'feathered mask covering everything', frame: masked({ textureId: 'white', feather: 12, inverted: false }) },
  { name: 'blur pair', frame: frame([layer('base'), photo({ effectPassGroups: [[blur(3, [1, 0]), blur(3, [0, 1])]] })]) },
  { name: 'blur pair with a fractional step', frame: frame([layer('base'), photo({ effectPassGroups: [[blur(6, [1, 0], 1.5)], [], [blur(6, [0, 1], 1.5)]] })]) },
  { name: 'scene effect', frame: frame([layer('base'), photo(), { type: 'sceneEffect', effectPassGroups: [[blur(2, [1, 0]), blur(2, [0, 1])]] }]) },
  // Wide enough on both axes, a blur is drawn at half size (a margin, the [1 3 3 1] low-pass, the
  // blur at half sigma) and enlarged back as it blends.
  { name: 'wide blur pair drawn at half size', frame: frame([layer('base'), photo({ effectPassGroups: [[blur(7, [1, 0]), blur(7, [0, 1])]] })]) },
  { name: 'wide scene effect drawn at half size', frame: frame([layer('base'), photo(), { type: 'sceneEffect', effectPassGroups: [[blur(6.5, [1, 0])], [blur(8, [0, 1])]] }]) },
  // A blurred white edge over white stays white: no grey halo from straight-alpha blurring.
  { name: 'premultiplied blur over white', frame: frame([layer('white'), layer('white-square', { effectPassGroups: [[blur(3, [1, 0]), blur(3, [0, 1])]] })]) },
  { name: 'blur over transparency', frame: frame([layer('white-square', { effectPassGroups: [[blur(3, [1, 0]), blur(3, [0, 1])]] })], [0, 0, 0, 0]) },
  { name: 'translucent clear and layers', frame: frame([layer('disc', { opacity: 0.5 }, { width: 40, height: 40 }), photo({ blendMode: 'screen' })], [0.2, 0.3, 0.9, 0.4]) },
];

/** Pixels within 1.5 px of a layer quad's border, where one texel more or less may be drawn. */
function edgeMap(f: FrameDescriptor): Uint8Array {
  const edge = new Uint8Array(W * H);
  for (const item of f.items) {
    if (item.type !== 'layer') continue;
    const t = item.transform;
    const a = (t.rotationDegrees * Math.PI) / 180;
    for (let y = 0; y < H; y++)
      for (let x = 0; x < W; x++) {
        const dx = x + 0.5 - t.centerX;
        const dy = y + 0.5 - t.centerY;
        const lx = Math.abs(Math.cos(a) * dx + Math.sin(a) * dy) - t.width / 2;
        const ly = Math.abs(-Math.sin(a) * dx + Math.cos(a) * dy) - t.height / 2;
        const sdf = Math.max(lx, ly) > 0 ? Math.hypot(Math.max(lx, 0), Math.max(ly, 0)) : -Math.max(lx, ly);
        if (sdf < 1.5) edge[y * W + x] = 1;
      }
  }
  return edge;
}

/** Largest channel difference inside shapes and near quad edges, and how many inside exceed 2. */
function compare(f: FrameDescriptor, want: Uint8Array, got: Uint8Array) {
  const edge = edgeMap(f);
  let maxInside = 0;
  let maxEdge = 0;
  let badInside = 0;
  for (let i = 0; i < want.length; i++) {
    // A fully transparent pixel has no colour to compare.
    const pixel = i & ~3;
    if (i % 4 !== 3 && want[pixel + 3] === 0 && got[pixel + 3] === 0) continue;
    const d = Math.abs(want[i] - got[i]);
    if (edge[i >> 2]) maxEdge = Math.max(maxEdge, d);
    else {
      maxInside = Math.max(maxInside, d);
      if (d > 2) badInside++;
    }
  }
  return { maxInside, maxEdge, badInside };
}

/** A feathered mask is kept between frames, and a new upload under its id is feathered afresh. */
function featherKept(): Record<string, number> {
  loadFixtures();
  const f = masked({ textureId: 'mask', feather: 8, inverted: false });
  const want = referenceFrame(f);
  compositor.renderFrame(f);
  const first = compare(f, want, gpuPixels()).maxInside;
  compositor.renderFrame(f);
  const second = compare(f, want, gpuPixels()).maxInside;
  const other = image(W, H, (x) => (x < 30 ? [255, 255, 255, 255] : [0, 0, 0, 0]));
  compositor.uploadTexture({ id: 'mask', source: canvasOf(other), width: W, height: H });
  const ptr = reference._malloc(other.data.length) as number;
  reference.HEAPU8.set(other.data, ptr);
  withText(reference, 'mask', (p) => reference._vr_put_image(p, W, H, ptr));
  reference._free(ptr);
  const wantOther = referenceFrame(f);
  compositor.renderFrame(f);
  const afterUpload = compare(f, wantOther, gpuPixels()).maxInside;
  return { first, second, afterUpload };
}

export interface CaseResult {
  name: string;
  maxInside: number;
  maxEdge: number;
  badInside: number;
  error?: string;
}

/** Renders every case on both sides; `maxInside` must stay <= 2. */
function runTable(): CaseResult[] {
  loadFixtures();
  return CASES.map(({ name, frame: f }) => {
    try {
      const want = referenceFrame(f);
      compositor.renderFrame(f);
      const { maxInside, maxEdge, badInside } = compare(f, want, gpuPixels());
      return { name, maxInside, maxEdge, badInside };
    } catch (error) {
      return { name, maxInside: 255, maxEdge: 255, badInside: -1, error: String(error) };
    }
  });
}

function attempt(run: () => unknown): string {
  try {
    run();
    return 'ok';
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

/** The errors a frame or call can raise, as their texts. */
function errors(): Record<string, string> {
  loadFixtures();
  compositor.releaseTexture('photo');
  return {
    released: attempt(() => compositor.renderFrame(frame([photo()]))),
    unknownShader: attempt(() =>
      compositor.renderFrame(frame([layer('base', { effectPassGroups: [[{ shader: 'sharpen', uniforms: {} }]] })])),
    ),
    badUniform: attempt(() =>
      compositor.renderFrame(
        frame([layer('base', { effectPassGroups: [[{ shader: 'gaussian-blur', uniforms: { u_sigma: 'x' as never } }]] })]),
      ),
    ),
    badMode: attempt(() => compositor.renderFrame(frame([layer('base', { blendMode: 'add' as BlendMode })]))),
    noOptions: attempt(() => compositor.uploadTexture(undefined as never)),
    emptyPasses: attempt(() => compositor.applyEffectPasses({ source: canvasOf(FIXTURES.base()), width: W, height: H, passes: [] })),
    profile: JSON.stringify(compositor.getLastFrameProfile().map((e) => e.name)),
    afterErrors: attempt(() => compositor.renderFrame(frame([layer('base')]))),
    profileAfter: JSON.stringify(compositor.getLastFrameProfile().map((e) => e.name)),
  };
}

/** The same opaque and translucent pixels through every kind of source land identically. */
async function uploads(): Promise<Record<string, number>> {
  const pattern = image(W, H, (x, y) => [x * 4, y * 5, 255 - x * 2, 255]);
  const translucent = image(W, H, () => [200, 100, 50, 128]);
  const render = (id: string) => {
    compositor.renderFrame(frame([layer(id)]));
    return gpuPixels();
  };
  const diff = (a: Uint8Array, b: Uint8Array) => a.reduce((m, v, i) => Math.max(m, Math.abs(v - b[i])), 0);
  const canvas = canvasOf(pattern);
  compositor.uploadTexture({ id: 'canvas', source: canvas, width: W, height: H });
  const fromCanvas = render('canvas');
  const element = document.createElement('canvas');
  element.width = W;
  element.height = H;
  element.getContext('2d')!.putImageData(pattern, 0, 0);
  compositor.uploadTexture({ id: 'element', source: element, width: W, height: H });
  const bitmap = await createImageBitmap(pattern);
  compositor.uploadTexture({ id: 'bitmap', source: bitmap, width: W, height: H });
  const result: Record<string, number> = {
    element: diff(fromCanvas, render('element')),
    bitmap: diff(fromCanvas, render('bitmap')),
    patternDiff: diff(fromCanvas, new Uint8Array(pattern.data.buffer)),
  };
  if (typeof VideoFrame !== 'undefined') {
    const videoFrame = new VideoFrame(canvas, { timestamp: 0 });
    compositor.uploadTexture({ id: 'video', source: videoFrame, width: W, height: H });
    videoFrame.close();
    result.videoFrame = diff(fromCanvas, render('video'));
  }
  // Straight alpha: 50 % of (200, 100, 50) over black is (100, 50, 25), not half of that again.
  compositor.uploadTexture({ id: 'translucent', source: canvasOf(translucent), width: W, height: H });
  const over = render('translucent');
  result.straightRed = over[0];
  result.straightGreen = over[1];
  // A source of another size is scaled into the texture through a 2-D context.
  compositor.uploadTexture({ id: 'scaled', source: canvasOf(image(8, 6, () => [10, 20, 30, 255])), width: W, height: H });
  result.scaledRed = render('scaled')[4 * (W * 10 + 10)];
  return result;
}

/** What the canvas shows (drawn into a 2-D canvas, as snapshots do) is the picture, top row first. */
function orientation(): number {
  loadFixtures();
  const f = frame([layer('base'), photo({ opacity: 1 }, { rotationDegrees: 37 })]);
  compositor.renderFrame(f);
  const target = document.createElement('canvas');
  target.width = W;
  target.height = H;
  const context = target.getContext('2d')!;
  context.drawImage(compositor.getCompositorCanvas(), 0, 0);
  const shown = context.getImageData(0, 0, W, H).data;
  const want = referenceFrame(f);
  const edge = edgeMap(f);
  let max = 0;
  for (let i = 0; i < want.length; i++) if (!edge[i >> 2]) max = Math.max(max, Math.abs(want[i] - shown[i]));
  return max;
}

/**
 * A frame read back off screen equals what the canvas shows when the same frame is presented
 * (drawn into a 2-D canvas, as exports used to read it), top row first, and leaves the canvas's
 * own picture alone.
 */
function readBack(): { vsShown: number; canvasKept: number } {
  loadFixtures();
  const f = frame([layer('base'), photo({ opacity: 0.8 }, { rotationDegrees: 37, flipX: true })]);
  const shownOf = () => {
    const target = document.createElement('canvas');
    target.width = W;
    target.height = H;
    const context = target.getContext('2d')!;
    context.drawImage(compositor.getCompositorCanvas(), 0, 0);
    return context.getImageData(0, 0, W, H).data;
  };
  compositor.renderFrame(f);
  const shown = shownOf();
  const read = compositor.renderFramePixels(frame([layer('photo'), layer('base', { opacity: 0.5 })]));
  const other = read.slice();
  const again = compositor.renderFramePixels(f);
  let vsShown = 0;
  for (let i = 0; i < shown.length; i++) vsShown = Math.max(vsShown, Math.abs(shown[i] - again[i]));
  // Off-screen frames in between: the canvas must still hold the presented picture.
  compositor.renderFramePixels(frame([layer('photo')]));
  const after = gpuPixels();
  let canvasKept = 0;
  const want = gpuPixelsOf(f);
  for (let i = 0; i < want.length; i++) canvasKept = Math.max(canvasKept, Math.abs(want[i] - after[i]));
  return { vsShown: other.length === shown.length ? vsShown : 255, canvasKept };
}

/** The presented pixels of a frame, top row first. */
function gpuPixelsOf(f: FrameDescriptor): Uint8Array {
  compositor.renderFrame(f);
  return gpuPixels();
}

/** The stand-alone operations against the reference. */
function standalone(): Record<string, number | string> {
  loadFixtures();
  const source = FIXTURES.photo();
  const passes = [
    { shader: 'gaussian-blur', uniforms: [{ name: 'u_sigma', value: [2] }, { name: 'u_step', value: [1] }, { name: 'u_direction', value: [1, 0] }] },
    { shader: 'gaussian-blur', uniforms: [{ name: 'u_sigma', value: [2] }, { name: 'u_step', value: [1] }, { name: 'u_direction', value: [0, 1] }] },
  ];
  const read = (canvas: OffscreenCanvas) => canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
  const diff = (a: ArrayLike<number>, b: ArrayLike<number>) => {
    let m = 0;
    for (let i = 0; i < a.length; i++) m = Math.max(m, Math.abs(a[i] - b[i]));
    return m;
  };
  const blurred = compositor.applyEffectPasses({ source: canvasOf(source), width: 40, height: 30, passes });
  const ptr = reference._malloc(source.data.length) as number;
  reference.HEAPU8.set(source.data, ptr);
  withText(reference, 'standalone', (p) => reference._vr_put_image(p, 40, 30, ptr));
  reference._free(ptr);
  withText(reference, JSON.stringify(passes), (json) =>
    withText(reference, 'standalone', (id) => reference._vr_apply_effect_passes(id, 40, 30, json)),
  );
  const effect = diff(read(blurred), referencePixels());
  const mask = FIXTURES.mask();
  const mptr = reference._malloc(mask.data.length) as number;
  reference.HEAPU8.set(mask.data, mptr);
  withText(reference, 'standalone-mask', (p) => reference._vr_put_image(p, W, H, mptr));
  reference._free(mptr);
  const feathered = compositor.applyMaskFeather({ mask: canvasOf(mask), width: W, height: H, feather: 10 });
  withText(reference, 'standalone-mask', (id) => reference._vr_apply_mask_feather(id, W, H, 10));
  // The feathered mask is (a, a, a, a): compare its alpha (colour at low alpha loses bits in a 2-D canvas).
  const got = read(feathered);
  const want = referencePixels();
  let featherAlpha = 0;
  for (let i = 3; i < want.length; i += 4) featherAlpha = Math.max(featherAlpha, Math.abs(got[i] - want[i]));
  return { effect, featherAlpha, width: `${blurred.width}x${blurred.height}` };
}

/** Loses the context on purpose: calls refuse with a clear text until initializeGpu() again. */
async function contextLoss(): Promise<Record<string, string>> {
  loadFixtures();
  const canvas = compositor.getCompositorCanvas();
  const lose = canvas.getContext('webgl2')!.getExtension('WEBGL_lose_context');
  if (!lose) return { skipped: 'no WEBGL_lose_context' };
  const lost = new Promise((resolve) => canvas.addEventListener('webglcontextlost', resolve, { once: true }));
  lose.loseContext();
  await lost;
  const out: Record<string, string> = {
    render: attempt(() => compositor.renderFrame(frame([layer('base')]))),
    upload: attempt(() => compositor.uploadTexture({ id: 'x', source: canvasOf(FIXTURES.base()), width: W, height: H })),
  };
  await compositor.initializeGpu();
  compositor.initCompositor(W, H);
  out.sameCanvas = String(compositor.getCompositorCanvas() === canvas);
  out.staleTexture = attempt(() => compositor.renderFrame(frame([layer('base')])));
  const table = runTable();
  out.afterRecovery = table.every((r) => r.maxInside <= 2) ? 'ok' : JSON.stringify(table.filter((r) => r.maxInside > 2));
  return out;
}

const yuvContext = (): YuvHarnessContext => ({ compositor, reference, referenceFrame, gpuPixels, withText });
const partialContext = (): PartialHarnessContext => ({
  compositor,
  putImage,
  putPlanes: (id, picture) => {
    compositor.uploadYuvTexture({ id, picture });
    putReference({ reference, withText }, id, picture);
  },
  referenceFrame,
  gpuPixels,
  maxInside: (f, want, got) => compare(f, want, got).maxInside,
});

const api = {
  ready,
  runTable,
  featherKept,
  errors,
  uploads,
  orientation,
  readBack,
  standalone,
  contextLoss,
  yuvUploads: () => yuvUploads(yuvContext()),
  partialLayers: () => partialLayers(partialContext()),
  decodedRoads: (clips: Record<string, Uint8Array>) => decodedRoads(yuvContext(), clips),
  benchmark: (frames?: number, only?: string) => benchmark(compositor, frames, only),
  leaveOnScreen: () => leaveOnScreen(compositor),
};
declare global {
  interface Window {
    __compositorE2E: typeof api;
  }
}
window.__compositorE2E = api;
