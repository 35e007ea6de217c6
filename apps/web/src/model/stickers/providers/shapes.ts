// The shapes provider: one sticker per graphic definition, placed as graphic elements; older shape
// ids resolve through legacy keys.
import { buildGraphicPreviewUrl } from '@/model/graphics/preview';
import { getGraphicDefinitions, graphicsRegistry } from '@/model/graphics/registry';
import type { ParamValue } from '@/model/params/types';
import { pageOf, type StickerItem, type StickerProvider } from '../types';

export interface ShapePreset {
  readonly shapeKey: string;
  readonly name: string;
  readonly definitionId: string;
  readonly params: Readonly<Record<string, ParamValue>>;
}

const LEGACY_SHAPES: Readonly<Record<string, { definitionId: string; params: Record<string, ParamValue> }>> = Object.freeze({
  square: { definitionId: 'rectangle', params: {} },
  circle: { definitionId: 'ellipse', params: {} },
  triangle: { definitionId: 'polygon', params: { sides: 3 } },
  hexagon: { definitionId: 'polygon', params: { sides: 6 } },
  diamond: { definitionId: 'polygon', params: { sides: 4 } },
  star: { definitionId: 'star', params: {} },
});

export function getShapePresets(): ShapePreset[] {
  return getGraphicDefinitions().map((d) => ({ shapeKey: d.id, name: d.name, definitionId: d.id, params: {} }));
}

/** The preset of a shape key; unknown keys fall back to the rectangle. */
export function resolveShapePreset(shapeKey: string): ShapePreset {
  const presets = getShapePresets();
  const own = presets.find((p) => p.shapeKey === shapeKey);
  if (own) return own;
  const legacy = LEGACY_SHAPES[shapeKey];
  if (legacy && graphicsRegistry.has(legacy.definitionId)) {
    const base = presets.find((p) => p.definitionId === legacy.definitionId)!;
    return { ...base, shapeKey, params: legacy.params };
  }
  return presets.find((p) => p.definitionId === 'rectangle') ?? presets[0];
}

function toItem(preset: ShapePreset, size?: number): StickerItem {
  return {
    id: `shapes:${preset.shapeKey}`,
    provider: 'shapes',
    name: preset.name,
    previewUrl: buildGraphicPreviewUrl({ definitionId: preset.definitionId, params: preset.params, size }),
    metadata: { definitionId: preset.definitionId, params: preset.params },
  };
}

const PREVIEW_SIZE = 128;

export const shapesProvider: StickerProvider = {
  id: 'shapes',
  async search({ query, options }) {
    const q = query.trim().toLowerCase();
    const matches = getShapePresets().filter((p) => {
      if (q === '') return true;
      if (p.name.toLowerCase().includes(q)) return true;
      const definition = getGraphicDefinitions().find((d) => d.id === p.definitionId);
      return !!definition?.keywords.some((k) => k.toLowerCase().includes(q));
    });
    const page = pageOf(matches, { page: 1, limit: options?.limit });
    return { items: page.items.map((p) => toItem(p, PREVIEW_SIZE)), total: page.total, hasMore: page.hasMore };
  },
  async browse({ options }) {
    const page = pageOf(getShapePresets(), { page: options?.page, limit: options?.limit });
    return { sections: [{ id: 'all', items: page.items.map((p) => toItem(p, PREVIEW_SIZE)), hasMore: page.hasMore, layout: 'grid' }] };
  },
  resolveUrl({ stickerId, options }) {
    const preset = resolveShapePreset(stickerId.slice(stickerId.indexOf(':') + 1).trim());
    const size = options?.width || options?.height ? Math.max(options.width ?? 0, options.height ?? 0) : undefined;
    return buildGraphicPreviewUrl({ definitionId: preset.definitionId, params: preset.params, size });
  },
};
