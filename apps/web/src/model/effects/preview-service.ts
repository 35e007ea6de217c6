/**
 * Live effect thumbnails: the bundled preview photo filtered by an effect's passes. One per page;
 * the photo loads once and every registered callback runs when it is ready.
 */
import { buildDefaultParamValues } from '@/model/params/element-params';
import type { ParamValues } from '@/model/params/types';
import { gpuRenderer, type GpuEffectRenderer } from './gpu-renderer';
import { resolveEffectPasses } from './passes';
import { getEffectDefinition } from './registry';

export const EFFECT_PREVIEW_IMAGE_URL = '/effects/preview.jpg';
export const EFFECT_PREVIEW_SIZE = 160;

type PreviewImage = CanvasImageSource & { width: number; height: number };

async function loadImageBitmap(url: string): Promise<PreviewImage> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`Failed to load ${url}: ${response.status}`);
  return createImageBitmap(await response.blob());
}

export class EffectPreviewService {
  private image: PreviewImage | null = null;
  private loading: Promise<void> | null = null;
  private testSource: OffscreenCanvas | null = null;
  private readonly callbacks = new Set<() => void>();

  constructor(
    private readonly options: {
      imageUrl?: string;
      renderer?: GpuEffectRenderer;
      loadImage?: (url: string) => Promise<PreviewImage>;
    } = {},
  ) {}

  /** Starts loading the photo once; later calls share the first load. */
  load(): Promise<void> {
    this.loading ??= (this.options.loadImage ?? loadImageBitmap)(this.options.imageUrl ?? EFFECT_PREVIEW_IMAGE_URL).then(
      (image) => {
        this.image = image;
        this.testSource = null;
        for (const callback of [...this.callbacks]) callback();
      },
      (error: unknown) => console.error('Failed to load the effect preview photo', error),
    );
    return this.loading;
  }

  isReady(): boolean {
    return this.image !== null;
  }

  /** Runs every registered callback again when the photo is there (e.g. once the GPU is up). */
  redraw(): void {
    if (!this.image) return;
    for (const callback of [...this.callbacks]) callback();
  }

  onPreviewImageReady({ callback }: { callback: () => void }): () => void {
    this.callbacks.add(callback);
    void this.load();
    return () => this.callbacks.delete(callback);
  }

  private getTestSource(size: number): OffscreenCanvas | null {
    if (!this.image) return null;
    if (this.testSource && this.testSource.width === size && this.testSource.height === size) return this.testSource;
    const canvas = new OffscreenCanvas(size, size);
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    ctx.drawImage(this.image, 0, 0, size, size);
    this.testSource = canvas;
    return canvas;
  }

  renderPreview({
    effectType,
    params,
    targetCanvas,
    uniformDimensions,
  }: {
    effectType: string;
    params: ParamValues;
    targetCanvas: HTMLCanvasElement | OffscreenCanvas;
    uniformDimensions?: { width: number; height: number };
  }): void {
    const size = EFFECT_PREVIEW_SIZE;
    targetCanvas.width = size;
    targetCanvas.height = size;
    const ctx = targetCanvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
    if (!ctx) return;
    ctx.clearRect(0, 0, size, size);
    void this.load();
    const source = this.getTestSource(size);
    if (!source) return;
    try {
      const definition = getEffectDefinition(effectType);
      const effectParams = Object.keys(params).length > 0 ? params : buildDefaultParamValues(definition.params);
      const { width, height } = uniformDimensions ?? { width: size, height: size };
      const passes = resolveEffectPasses({ definition, effectParams, width, height });
      const result = (this.options.renderer ?? gpuRenderer).applyEffect({ source, width: size, height: size, passes });
      ctx.drawImage(result, 0, 0, size, size);
    } catch (error) {
      console.error('Failed to render effect preview', error);
      ctx.clearRect(0, 0, size, size);
      ctx.drawImage(source, 0, 0, size, size);
    }
  }
}

/** The page's one preview service. */
export const effectPreviewService = new EffectPreviewService();
