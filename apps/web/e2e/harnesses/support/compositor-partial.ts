// Layers that cover little of the frame are drawn over their own rectangle only (a caption's
// full-frame texture is read once to find its visible texels): the same frames drawn that way
// must be byte for byte what the whole-frame passes drew, and what the CPU reference draws.
import type { FrameDescriptor, VistrelCompositor, YuvPicture } from '@/base/wasm/compositor-types';
import { frame, H, image, layer, W } from './compositor-frames';
import { picture } from './compositor-yuv';

export interface PartialHarnessContext {
  compositor: VistrelCompositor;
  /** Puts the picture under `id` into both the compositor and the CPU reference. */
  putImage(id: string, data: ImageData): void;
  /** Puts a decoded picture's planes under `id` into both. */
  putPlanes(id: string, picture: YuvPicture): void;
  referenceFrame(frame: FrameDescriptor): Uint8Array;
  gpuPixels(): Uint8Array;
  /** Largest channel difference away from quad edges. */
  maxInside(frame: FrameDescriptor, want: Uint8Array, got: Uint8Array): number;
}


/** A caption-like frame-sized texture: a small block of text-coloured texels with a soft edge at `left`, `top`. */
const caption = (left: number, top: number) =>
  image(W, H, (x, y) => {
    const inside = x >= left && x < left + 14 && y >= top && y < top + 6;
    const edge = (x === left - 1 || x === left + 14) && y >= top && y < top + 6;
    return inside ? [250, 240, 20 + x * 3, 255] : edge ? [250, 240, 20, 90] : [0, 0, 0, 0];
  });

const CASES: Array<{ name: string; frame: FrameDescriptor }> = [
  { name: 'caption between layers', frame: frame([layer('ground'), layer('caption'), layer('sticker', {}, { centerX: 50, centerY: 12, width: 16, height: 12 })]) },
  { name: 'caption last, translucent, multiplied', frame: frame([layer('ground'), layer('caption', { opacity: 0.6, blendMode: 'multiply' })]) },
  { name: 'caption turned and flipped', frame: frame([layer('ground'), layer('caption', {}, { rotationDegrees: 30, flipX: true, width: 50, height: 40 })]) },
  { name: 'caption over a translucent clear', frame: frame([layer('caption'), layer('sticker', { opacity: 0.5 }, { centerX: 20, centerY: 30, width: 16, height: 12 })], [0.2, 0.3, 0.9, 0.4]) },
  // The picture under the caption is drawn again from the planes rather than copied off the canvas.
  { name: 'caption over a decoded picture covering the frame', frame: frame([layer('ground'), layer('planes'), layer('caption')]) },
  { name: 'caption over a clear with colour but no alpha', frame: frame([layer('caption'), layer('sticker', {}, { centerX: 20, centerY: 30, width: 16, height: 12 })], [1, 0, 0, 0]) },
];

const diff = (a: Uint8Array, b: Uint8Array) => a.reduce((m, v, i) => Math.max(m, Math.abs(v - b[i])), 0);

/**
 * Per case: `first` and `second` against the reference (the first frame after an upload is drawn
 * whole, later ones over the layers' rectangles), `same` the largest difference between the two
 * draws on the canvas, `sameRead` between the two read back off screen and `sameCapture` between
 * two frames drawn for capture (all must be 0), and
 * `moved`: the caption uploaded again elsewhere, against the reference over the next two frames.
 */
export function partialLayers(ctx: PartialHarnessContext): Record<string, Record<string, number> | string> {
  const out: Record<string, Record<string, number> | string> = {};
  for (const { name, frame: f } of CASES) {
    try {
      const put = (left: number, top: number) => {
        ctx.putImage('ground', image(W, H, (x, y) => [30 + x * 3, 220 - y * 4, 90 + ((x * y) % 50), 255]));
        ctx.putImage('sticker', image(16, 12, (x, y) => [200, x * 16, y * 20, x > 2 && y > 2 ? 255 : 0]));
        ctx.putImage('caption', caption(left, top));
        ctx.putPlanes('planes', picture('I420', W, H, 3, 2, 'bt709', false));
      };
      put(12, 36);
      const want = ctx.referenceFrame(f);
      const draw = () => {
        ctx.compositor.renderFrame(f);
        return ctx.gpuPixels();
      };
      const first = draw();
      const second = draw();
      // A frame for capture (rows from the top) drawn whole and then in part.
      put(12, 36);
      const capture = () => {
        ctx.compositor.renderFrameForCapture(f);
        return ctx.gpuPixels();
      };
      const sameCapture = diff(capture(), capture());
      const firstRead = ctx.compositor.renderFramePixels(f).slice();
      put(12, 36);
      const readWhole = ctx.compositor.renderFramePixels(f).slice();
      put(40, 4);
      const wantMoved = ctx.referenceFrame(f);
      const moved = Math.max(ctx.maxInside(f, wantMoved, draw()), ctx.maxInside(f, wantMoved, draw()));
      out[name] = {
        first: ctx.maxInside(f, want, first),
        second: ctx.maxInside(f, want, second),
        same: diff(first, second),
        sameRead: diff(firstRead, readWhole),
        sameCapture,
        moved,
      };
    } catch (error) {
      out[name] = String(error);
    }
  }
  return out;
}
