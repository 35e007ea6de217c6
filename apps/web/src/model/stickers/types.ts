// Sticker records: ids "provider:value", items, search and browse results, and the provider contract.

export interface StickerItem {
  readonly id: string;
  readonly provider: string;
  readonly name: string;
  readonly previewUrl: string;
  readonly metadata: Readonly<Record<string, unknown>>;
}

export interface StickerSearchResult {
  readonly items: ReadonlyArray<StickerItem>;
  readonly total: number;
  readonly hasMore: boolean;
}

export interface StickerBrowseSection {
  readonly id: string;
  readonly title?: string;
  readonly items: ReadonlyArray<StickerItem>;
  readonly hasMore: boolean;
  readonly layout: 'grid' | 'row';
  readonly action?: { readonly type: 'see-all'; readonly category: StickerCategory; readonly sectionId: string };
}

export interface StickerBrowseResult {
  readonly sections: ReadonlyArray<StickerBrowseSection>;
}

export interface StickerResolveOptions {
  readonly width?: number;
  readonly height?: number;
}

export interface StickerProvider {
  readonly id: string;
  search(args: { query: string; options?: { limit?: number } }): Promise<StickerSearchResult>;
  browse(args: { options?: { page?: number; limit?: number } }): Promise<StickerBrowseResult>;
  resolveUrl(args: { stickerId: string; options?: StickerResolveOptions }): string;
}

export const STICKER_CATEGORIES = Object.freeze([
  { id: 'all', label: '全部' },
  { id: 'flags', label: '旗帜' },
  { id: 'shapes', label: '形状' },
] as const);
export type StickerCategory = (typeof STICKER_CATEGORIES)[number]['id'];

export const STICKER_BROWSE_LIMIT = 12;
export const STICKER_SEARCH_LIMIT = 100;
export const MAX_RECENT_STICKERS = 50;
export const STICKER_INTRINSIC_SIZE_FALLBACK = Object.freeze({ width: 200, height: 200 });

export function toStickerCategory(value: unknown): StickerCategory {
  return STICKER_CATEGORIES.some((c) => c.id === value) ? (value as StickerCategory) : 'all';
}

export function getCategoryLabel(category: string): string | undefined {
  return STICKER_CATEGORIES.find((c) => c.id === category)?.label;
}

/** One page of a list: `total` counts every match, `hasMore` tells whether more follow. */
export function pageOf<T>(all: ReadonlyArray<T>, { page = 1, limit }: { page?: number; limit?: number }): { items: T[]; total: number; hasMore: boolean } {
  if (limit === undefined) return { items: [...all], total: all.length, hasMore: false };
  const start = (Math.max(1, page) - 1) * limit;
  return { items: all.slice(start, start + limit), total: all.length, hasMore: start + limit < all.length };
}
