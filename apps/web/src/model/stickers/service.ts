// Searching and browsing stickers across providers, resolving ids to images and their natural size.
import { parseStickerId, stickerNameFromId } from './ids';
import { CATEGORY_PROVIDER, getStickerProvider, getStickerProviders, PROVIDER_CATEGORY } from './registry';
import {
  getCategoryLabel,
  STICKER_BROWSE_LIMIT,
  STICKER_INTRINSIC_SIZE_FALLBACK,
  STICKER_SEARCH_LIMIT,
  toStickerCategory,
  type StickerBrowseResult,
  type StickerBrowseSection,
  type StickerItem,
  type StickerResolveOptions,
  type StickerSearchResult,
} from './types';

/** The image address of a sticker; fails on a malformed id or an unknown provider. */
export function resolveStickerId({ stickerId, options }: { stickerId: string; options?: StickerResolveOptions }): string {
  const { providerId } = parseStickerId({ stickerId });
  return getStickerProvider(providerId).resolveUrl({ stickerId: stickerId.trim(), options });
}

async function searchEach(query: string, limit: number) {
  const providers = getStickerProviders();
  const each = Math.ceil(limit / providers.length);
  const settled = await Promise.allSettled(providers.map((p) => p.search({ query, options: { limit: each } })));
  return providers.flatMap((provider, i) => {
    const r = settled[i];
    return r.status === 'fulfilled' ? [{ provider, result: r.value }] : [];
  });
}

export async function searchStickers({ query, category, limit = STICKER_SEARCH_LIMIT }: { query: string; category: string; limit?: number }): Promise<StickerSearchResult> {
  const cat = toStickerCategory(category);
  if (cat !== 'all') return getStickerProvider(CATEGORY_PROVIDER[cat]).search({ query, options: { limit } });
  const items: StickerItem[] = [];
  const seen = new Set<string>();
  let total = 0;
  let hasMore = false;
  for (const { result } of await searchEach(query, limit)) {
    for (const item of result.items) {
      if (seen.has(item.id)) continue;
      seen.add(item.id);
      items.push(item);
    }
    total += result.total;
    hasMore ||= result.hasMore;
  }
  return { items, total, hasMore };
}

/** One grid section per provider that found something. */
export async function searchAll({ query, limit = STICKER_SEARCH_LIMIT }: { query: string; limit?: number }): Promise<StickerBrowseResult> {
  const sections: StickerBrowseSection[] = [];
  for (const { provider, result } of await searchEach(query, limit)) {
    if (result.items.length === 0) continue;
    const category = PROVIDER_CATEGORY[provider.id];
    sections.push({
      id: provider.id,
      title: (category && getCategoryLabel(category)) ?? provider.id,
      items: result.items,
      hasMore: result.hasMore,
      layout: 'grid',
    });
  }
  return { sections };
}

export async function browseCategory({ category }: { category: string }): Promise<StickerBrowseResult> {
  const cat = toStickerCategory(category);
  if (cat === 'all') return { sections: [] };
  return getStickerProvider(CATEGORY_PROVIDER[cat]).browse({ options: {} });
}

function recentItem(stickerId: string): StickerItem | null {
  try {
    const { providerId } = parseStickerId({ stickerId });
    return {
      id: stickerId,
      provider: providerId,
      name: stickerNameFromId(stickerId),
      previewUrl: resolveStickerId({ stickerId, options: { width: 64, height: 64 } }),
      metadata: {},
    };
  } catch {
    return null;
  }
}

/** Recently used stickers first, then one row per provider with a "see all" action. */
export async function browseAll({ recentStickers, limit = STICKER_BROWSE_LIMIT }: { recentStickers: ReadonlyArray<string>; limit?: number }): Promise<StickerBrowseResult> {
  const sections: StickerBrowseSection[] = [];
  if (recentStickers.length > 0) {
    const items = recentStickers.slice(0, limit).flatMap((id) => recentItem(id) ?? []);
    sections.push({ id: 'recent', title: 'Recently used', items, hasMore: recentStickers.length > limit, layout: 'row' });
  }
  const providers = getStickerProviders();
  const settled = await Promise.allSettled(providers.map((p) => p.browse({ options: { limit } })));
  providers.forEach((provider, i) => {
    const r = settled[i];
    const category = PROVIDER_CATEGORY[provider.id];
    if (r.status !== 'fulfilled' || !category) return;
    const first = r.value.sections[0];
    if (!first || first.items.length === 0) return;
    sections.push({
      id: category,
      title: getCategoryLabel(category),
      items: first.items,
      hasMore: first.hasMore,
      layout: 'row',
      action: { type: 'see-all', category, sectionId: first.id },
    });
  });
  return { sections };
}

export type ImageSizeLoader = (url: string) => Promise<{ width: number; height: number }>;

const loadImageSize: ImageSizeLoader = (url) =>
  new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => reject(new Error(`Failed to load ${url}`));
    img.src = url;
  });

/**
 * The natural size of a sticker's image. A failed load, and an image without a natural size (an SVG
 * without width and height), count as 200 x 200.
 */
export async function resolveStickerIntrinsicSize({ stickerId, loadImage = loadImageSize }: { stickerId: string; loadImage?: ImageSizeLoader }): Promise<{ width: number; height: number }> {
  try {
    const { width, height } = await loadImage(resolveStickerId({ stickerId, options: { width: 200, height: 200 } }));
    if (width > 0 && height > 0 && Number.isFinite(width) && Number.isFinite(height)) return { width, height };
  } catch {
    // falls back below
  }
  return { ...STICKER_INTRINSIC_SIZE_FALLBACK };
}
