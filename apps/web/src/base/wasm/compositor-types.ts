/**
 * The compositor's frame description and call options, as the page builds them. Member names are
 * the module's own (`textureId`, `effectPassGroups`, ...): frame assembly, effects and masks
 * produce these records and hand them to the compositor unchanged.
 */

/** The 17 blend modes, in shader index order. */
export const BLEND_MODES = [
  'normal',
  'darken',
  'multiply',
  'color-burn',
  'lighten',
  'screen',
  'plus-lighter',
  'color-dodge',
  'overlay',
  'soft-light',
  'hard-light',
  'difference',
  'exclusion',
  'hue',
  'saturation',
  'color',
  'luminosity',
] as const;
export type BlendMode = (typeof BLEND_MODES)[number];

/** The only effect shader the compositor runs. */
export const GAUSSIAN_BLUR_SHADER = 'gaussian-blur';

/** A uniform's value: one number or a list of numbers. */
export type EffectUniformValueDescriptor = number | number[];

/** One effect pass of a frame: `u_sigma`, `u_step` and `u_direction` for "gaussian-blur". */
export interface EffectPassDescriptor {
  shader: string;
  uniforms: Record<string, EffectUniformValueDescriptor>;
}

/** Placement of a layer's texture, in output pixels. */
export interface QuadTransformDescriptor {
  centerX: number;
  centerY: number;
  width: number;
  height: number;
  rotationDegrees: number;
  flipX: boolean;
  flipY: boolean;
}

/** A mask texture; `feather` in pixels (<= 0 means a hard edge), `inverted` swaps inside and outside. */
export interface LayerMaskDescriptor {
  textureId: string;
  feather: number;
  inverted: boolean;
}

export interface LayerDescriptor {
  type: 'layer';
  textureId: string;
  transform: QuadTransformDescriptor;
  opacity: number;
  blendMode: BlendMode;
  /** Groups run in order; each group is a list of passes run in order. */
  effectPassGroups: EffectPassDescriptor[][];
  mask: LayerMaskDescriptor | null;
}

/** Effect passes over everything painted before it. */
export interface SceneEffectDescriptor {
  type: 'sceneEffect';
  effectPassGroups: EffectPassDescriptor[][];
}

export type FrameItemDescriptor = LayerDescriptor | SceneEffectDescriptor;

export interface CanvasClearDescriptor {
  /** RGBA, each 0..1: exactly four numbers. */
  color: [number, number, number, number];
}

export interface FrameDescriptor {
  width: number;
  height: number;
  clear: CanvasClearDescriptor;
  items: FrameItemDescriptor[];
}

/** The stand-alone form of a pass: uniforms as a list, every value a list of numbers. */
export interface EffectUniformInput {
  name: string;
  value: number[];
}
export interface EffectPassInput {
  shader: string;
  uniforms: EffectUniformInput[];
}

/** What a texture can be filled from. Pixels are taken with straight (unpremultiplied) alpha. */
export type TextureSource =
  | OffscreenCanvas
  | HTMLCanvasElement
  | ImageBitmap
  | VideoFrame
  | HTMLImageElement
  | HTMLVideoElement;

export interface UploadTextureOptions {
  id: string;
  source: TextureSource;
  width: number;
  height: number;
}

/**
 * A decoded picture in its own 8-bit 4:2:0 layout: I420 (Y, U, V planes) or NV12 (Y, then U and
 * V interleaved), chroma half the size rounded up. `planes[i]` places plane i in `data`.
 * `matrix` and `fullRange` say how its values map to RGB.
 */
export interface YuvPicture {
  format: 'I420' | 'NV12';
  width: number;
  height: number;
  data: Uint8Array;
  planes: ReadonlyArray<{ offset: number; stride: number }>;
  matrix: 'bt601' | 'bt709';
  fullRange: boolean;
}

export interface UploadYuvTextureOptions {
  id: string;
  picture: YuvPicture;
  /**
   * Converts at this smaller size (each side capped at the picture's), sampling the planes
   * bilinearly, for a picture that is only shown small; the picture's own size when absent.
   * Frames draw the texture as before: their geometry does not depend on its size.
   */
  shown?: { width: number; height: number };
}

export interface ApplyEffectPassesOptions {
  source: TextureSource;
  width: number;
  height: number;
  passes: EffectPassInput[];
}

export interface ApplyMaskFeatherOptions {
  mask: TextureSource;
  width: number;
  height: number;
  feather: number;
}

/** One step of the last frame: "wasm.deserialize", "wasm.surfaceConfigure", "wasm.compositeToTexture",
 * "wasm.presentToSurface", "wasm.renderFrameToSurface". */
export interface FrameProfileEntry {
  name: string;
  durationMs: number;
}

/** The compositor's operations. All are synchronous on the page thread except `initializeGpu`;
 * failures throw an Error carrying the message text. */
export interface VistrelCompositor {
  initializeGpu(): Promise<void>;
  initCompositor(width: number, height: number): void;
  resizeCompositor(width: number, height: number): void;
  getCompositorCanvas(): HTMLCanvasElement;
  uploadTexture(options: UploadTextureOptions): void;
  /** Fills the texture `id` from a decoded picture's planes, converted to opaque RGBA on the GPU;
   * the texture has the picture's size. */
  uploadYuvTexture(options: UploadYuvTextureOptions): void;
  releaseTexture(id: string): void;
  renderFrame(frame: FrameDescriptor): void;
  /** Composites the frame without presenting it and returns its pixels (straight RGBA, rows from
   * the top): a view of the module's memory, valid until the next call into the module. The
   * canvas keeps its size and what it shows. */
  renderFramePixels(frame: FrameDescriptor): Uint8Array;
  /** Composites and presents the frame with the canvas's rows stored from the top, the order in
   * which the web view's video encoder reads a WebGL canvas; returns the output canvas. A
   * `VideoFrame` of the canvas must be made before control goes back to the event loop. */
  renderFrameForCapture(frame: FrameDescriptor): HTMLCanvasElement;
  getLastFrameProfile(): FrameProfileEntry[];
  applyEffectPasses(options: ApplyEffectPassesOptions): OffscreenCanvas;
  applyMaskFeather(options: ApplyMaskFeatherOptions): OffscreenCanvas;
  /** Tells `listener` when the current context is lost and when the browser restores it; returns the unsubscribe. */
  onContextChange?(listener: (state: 'lost' | 'restored') => void): () => void;
}
