/**
 * Memoised still-image and sticker loading: one shared promise per image (scaled down to a limit
 * when asked) and per sticker. A failed load is forgotten so a later render tries again.
 */
import { resolveStickerId } from '@/model/stickers';

export interface LoadedSource {
  readonly source: CanvasImageSource;
  readonly width: number;
  readonly height: number;
}

export const STICKER_REQUEST_SIZE = 200;

export type ImageLoader = (url: string) => Promise<HTMLImageElement | ImageBitmap>;

const loadHtmlImage: ImageLoader = (url) =>
  new Promise((resolve, reject) => {
    const image = new Image();
    image.decoding = 'async';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('Image load failed'));
    image.src = url;
  });

function naturalSize(image: HTMLImageElement | ImageBitmap): [number, number] {
  return 'naturalWidth' in image ? [image.naturalWidth, image.naturalHeight] : [image.width, image.height];
}

/** The scaled size of an image under a longest-side limit; unchanged when it fits. */
export function fitWithin({ width, height, maxSourceSize }: { width: number; height: number; maxSourceSize?: number }): [number, number] {
  if (!maxSourceSize || (width <= maxSourceSize && height <= maxSourceSize)) return [width, height];
  const scale = Math.min(maxSourceSize / width, maxSourceSize / height);
  return [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
}

function scaleDown(image: HTMLImageElement | ImageBitmap, width: number, height: number): LoadedSource {
  const canvas: OffscreenCanvas | HTMLCanvasElement =
    typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(width, height) : Object.assign(document.createElement('canvas'), { width, height });
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  if (!ctx) {
    const [w, h] = naturalSize(image);
    return { source: image, width: w, height: h };
  }
  ctx.drawImage(image, 0, 0, width, height);
  return { source: canvas, width, height };
}

export class ImageSourceCache {
  private readonly images = new Map<string, Promise<LoadedSource>>();
  private readonly stickers = new Map<string, Promise<LoadedSource>>();
  private readonly stickerSizes = new Map<string, { width: number; height: number }>();

  constructor(
    private readonly load: ImageLoader = loadHtmlImage,
    private readonly stickerUrl: (stickerId: string) => string = (stickerId) =>
      resolveStickerId({ stickerId, options: { width: STICKER_REQUEST_SIZE, height: STICKER_REQUEST_SIZE } }),
  ) {}

  loadImageSource({ url, maxSourceSize }: { url: string; maxSourceSize?: number }): Promise<LoadedSource> {
    const key = `${url}::${maxSourceSize ?? 'full'}`;
    return this.memo(this.images, key, async () => {
      let image: HTMLImageElement | ImageBitmap;
      try {
        image = await this.load(url);
      } catch {
        throw new Error('Image load failed');
      }
      const [width, height] = naturalSize(image);
      const [w, h] = fitWithin({ width, height, maxSourceSize });
      return w === width && h === height ? { source: image, width, height } : scaleDown(image, w, h);
    });
  }

  loadStickerSource({ stickerId }: { stickerId: string }): Promise<LoadedSource> {
    return this.memo(this.stickers, stickerId, async () => {
      try {
        const image = await this.load(this.stickerUrl(stickerId));
        const [width, height] = naturalSize(image);
        this.stickerSizes.set(stickerId, { width, height });
        return { source: image, width, height };
      } catch {
        throw new Error(`Failed to load sticker: ${stickerId}`);
      }
    });
  }

  /** The natural size of a sticker image once it has loaded; null before. */
  peekStickerSize(stickerId: string): { width: number; height: number } | null {
    return this.stickerSizes.get(stickerId) ?? null;
  }

  private memo(map: Map<string, Promise<LoadedSource>>, key: string, make: () => Promise<LoadedSource>): Promise<LoadedSource> {
    const existing = map.get(key);
    if (existing) return existing;
    const promise = make();
    map.set(key, promise);
    // Callers already waiting share the failure; later ones try again.
    promise.catch(() => {
      if (map.get(key) === promise) map.delete(key);
    });
    return promise;
  }
}

export const imageSources = new ImageSourceCache();

export const loadImageSource = (args: { url: string; maxSourceSize?: number }): Promise<LoadedSource> => imageSources.loadImageSource(args);
export const loadStickerSource = (args: { stickerId: string }): Promise<LoadedSource> => imageSources.loadStickerSource(args);

