// Preview images of graphics as data URLs, cached by definition, parameters and size, and the
// 512 x 512 raster the compositor places for a graphic element.
import type { ParamValue } from '@/model/params/types';
import { createScratchCanvas, get2DContext, type AnyCanvas } from './canvas';
import { resolveGraphicParams } from './params';
import { getGraphicDefinition } from './registry';
import { DEFAULT_GRAPHIC_SOURCE_SIZE } from './types';

const previewCache = new Map<string, string>();

export function clearGraphicPreviewCache(): void {
  previewCache.clear();
}

function fallbackSvg(name: string, size: number): string {
  const fontSize = Math.max(12, 0.15 * size);
  const escaped = name.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${size} ${size}">` +
    `<rect width="${size}" height="${size}" rx="${0.2 * size}" ry="${0.2 * size}" fill="#ffffff" fill-opacity="0.08"/>` +
    `<text x="50%" y="50%" fill="#ffffff" font-family="sans-serif" font-size="${fontSize}" text-anchor="middle" dominant-baseline="middle">${escaped}</text>` +
    `</svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

/** A PNG data URL of the shape; without a document or a 2-D context, an SVG placeholder (not cached). */
export function buildGraphicPreviewUrl({
  definitionId,
  params,
  size = DEFAULT_GRAPHIC_SOURCE_SIZE,
}: {
  definitionId: string;
  params?: Readonly<Record<string, ParamValue | undefined>>;
  size?: number;
}): string {
  const definition = getGraphicDefinition({ definitionId });
  const resolved = resolveGraphicParams({ definition, params });
  const key = JSON.stringify([definitionId, resolved, size]);
  const cached = previewCache.get(key);
  if (cached) return cached;
  if (typeof document === 'undefined') return fallbackSvg(definition.name, size);
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext('2d');
  if (!ctx) return fallbackSvg(definition.name, size);
  definition.render({ ctx, params: resolved, width: size, height: size });
  const url = canvas.toDataURL('image/png');
  previewCache.set(key, url);
  return url;
}

/** Draws a graphic into a fresh square canvas of the source size; fails without a 2-D context. */
export function rasterizeGraphic({
  definitionId,
  params,
  size = DEFAULT_GRAPHIC_SOURCE_SIZE,
}: {
  definitionId: string;
  params: Readonly<Record<string, ParamValue | undefined>>;
  size?: number;
}): AnyCanvas {
  const definition = getGraphicDefinition({ definitionId });
  const canvas = createScratchCanvas(size, size);
  const ctx = get2DContext(canvas);
  if (!canvas || !ctx) throw new Error('Failed to create 2D rendering context');
  definition.render({ ctx, params: resolveGraphicParams({ definition, params }), width: size, height: size });
  return canvas;
}

/**
 * A one-entry raster cache for one graphic element: the canvas is redrawn only when the definition
 * or the resolved parameters change.
 */
export class GraphicRasterCache {
  private key: string | null = null;
  private canvas: AnyCanvas | null = null;

  getSource({ definitionId, params }: { definitionId: string; params: Readonly<Record<string, ParamValue>> }): AnyCanvas {
    const key = JSON.stringify({ definitionId, params });
    if (this.canvas && key === this.key) return this.canvas;
    this.canvas = rasterizeGraphic({ definitionId, params });
    this.key = key;
    return this.canvas;
  }
}
