// The stickers store: query, category, mode, results and the recent list, with the category and the
// recent list kept in localStorage under "stickers-settings".
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { parseStickerId } from './ids';
import { registerDefaultStickerProviders, stickerProviders } from './registry';
import { browseAll, browseCategory, searchAll, searchStickers } from './service';
import {
  MAX_RECENT_STICKERS,
  STICKER_SEARCH_LIMIT,
  toStickerCategory,
  type StickerBrowseResult,
  type StickerCategory,
  type StickerSearchResult,
} from './types';

export const STICKERS_SETTINGS_KEY = 'stickers-settings';
export const STICKERS_SETTINGS_VERSION = 1;

export interface StickersState {
  searchQuery: string;
  selectedCategory: StickerCategory;
  viewMode: 'browse' | 'search';
  searchResults: StickerSearchResult | null;
  browseContent: StickerBrowseResult | null;
  recentStickers: string[];
  isSearching: boolean;
  isBrowsing: boolean;
  setSearchQuery(query: string): void;
  setSelectedCategory(category: string): void;
  searchStickers(args: { query: string }): Promise<void>;
  browseStickers(): Promise<void>;
  addToRecentStickers(args: { stickerId: string }): void;
  clearRecentStickers(): void;
}

function isValidRecent(stickerId: unknown): stickerId is string {
  if (typeof stickerId !== 'string') return false;
  try {
    registerDefaultStickerProviders();
    return stickerProviders.has(parseStickerId({ stickerId }).providerId);
  } catch {
    return false;
  }
}

/** Stored settings read back: a known category, valid distinct recent ids, at most 50. */
export function sanitizeStickerSettings(stored: unknown): { selectedCategory: StickerCategory; recentStickers: string[] } {
  const s = (stored && typeof stored === 'object' ? stored : {}) as Record<string, unknown>;
  const recent = Array.isArray(s.recentStickers) ? s.recentStickers.filter(isValidRecent) : [];
  return { selectedCategory: toStickerCategory(s.selectedCategory), recentStickers: [...new Set(recent)].slice(0, MAX_RECENT_STICKERS) };
}

let browseRequest = 0;

export const useStickersStore = create<StickersState>()(
  persist(
    (set, get) => ({
      searchQuery: '',
      selectedCategory: 'all',
      viewMode: 'browse',
      searchResults: null,
      browseContent: null,
      recentStickers: [],
      isSearching: false,
      isBrowsing: false,

      setSearchQuery: (query) => set({ searchQuery: query }),

      setSelectedCategory: (category) => {
        set({ selectedCategory: toStickerCategory(category), browseContent: null });
        const query = get().searchQuery;
        if (query.trim() !== '') void get().searchStickers({ query });
        else void get().browseStickers();
      },

      searchStickers: async ({ query }) => {
        if (query.trim() === '') {
          set({ searchResults: null, viewMode: 'browse', isSearching: false });
          await get().browseStickers();
          return;
        }
        const category = get().selectedCategory;
        set({ viewMode: 'search', isSearching: true });
        try {
          if (category === 'all') {
            const content = await searchAll({ query });
            set({ browseContent: content, searchResults: null });
          } else {
            set({ searchResults: await searchStickers({ query, category, limit: STICKER_SEARCH_LIMIT }) });
          }
        } catch (error) {
          console.error('Search failed:', error);
          set({ searchResults: null });
        } finally {
          set({ isSearching: false });
        }
      },

      browseStickers: async () => {
        const request = ++browseRequest;
        const { selectedCategory, recentStickers } = get();
        set({ isBrowsing: true });
        try {
          const content =
            selectedCategory === 'all' ? await browseAll({ recentStickers }) : await browseCategory({ category: selectedCategory });
          if (request === browseRequest) set({ browseContent: content });
        } catch (error) {
          if (request === browseRequest) {
            console.error('Browse failed:', error);
            set({ browseContent: null });
          }
        } finally {
          if (request === browseRequest) set({ isBrowsing: false });
        }
      },

      addToRecentStickers: ({ stickerId }) => {
        if (!isValidRecent(stickerId)) return;
        const id = stickerId.trim();
        set({ recentStickers: [id, ...get().recentStickers.filter((r) => r !== id)].slice(0, MAX_RECENT_STICKERS) });
        if (get().viewMode === 'browse' && get().selectedCategory === 'all') void get().browseStickers();
      },

      clearRecentStickers: () => {
        set({ recentStickers: [] });
        if (get().viewMode === 'browse' && get().selectedCategory === 'all') void get().browseStickers();
      },
    }),
    {
      name: STICKERS_SETTINGS_KEY,
      version: STICKERS_SETTINGS_VERSION,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ selectedCategory: s.selectedCategory, recentStickers: s.recentStickers }),
      merge: (stored, current) => ({ ...current, ...sanitizeStickerSettings(stored) }),
    },
  ),
);
