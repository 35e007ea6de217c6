// The small frames the compositor harnesses draw: their size, pictures made pixel by pixel, and
// layers and frames with everything a case does not name at its plain value.
import type { FrameDescriptor, LayerDescriptor } from '@/base/wasm/compositor-types';

export const W = 64;
export const H = 48;

export function image(w: number, h: number, pixel: (x: number, y: number) => [number, number, number, number]): ImageData {
  const data = new ImageData(w, h);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) data.data.set(pixel(x, y), (y * w + x) * 4);
  return data;
}

/** A layer covering the whole frame unless `transform` places it otherwise. */
export function layer(textureId: string, extra: Partial<LayerDescriptor> = {}, transform: Partial<LayerDescriptor['transform']> = {}): LayerDescriptor {
  return {
    type: 'layer',
    textureId,
    transform: { centerX: W / 2, centerY: H / 2, width: W, height: H, rotationDegrees: 0, flipX: false, flipY: false, ...transform },
    opacity: 1,
    blendMode: 'normal',
    effectPassGroups: [],
    mask: null,
    ...extra,
  };
}

export const frame = (items: FrameDescriptor['items'], clear: [number, number, number, number] = [0, 0, 0, 1]): FrameDescriptor => ({
  width: W,
  height: H,
  clear: { color: clear },
  items,
});
