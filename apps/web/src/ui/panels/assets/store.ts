// The assets panel's store: the active tab, the media item to reveal, and the media view's mode and sort.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export const TAB_KEYS = ['media', 'sounds', 'text', 'stickers', 'effects', 'transitions', 'captions', 'adjustment', 'settings'] as const;
export type AssetsTabKey = (typeof TAB_KEYS)[number];
export type MediaViewMode = 'grid' | 'list';
export type MediaSortKey = 'name' | 'type' | 'duration' | 'size';
export type SortOrder = 'asc' | 'desc';

interface AssetsPanelState {
  activeTab: AssetsTabKey;
  highlightMediaId: string | null;
  mediaViewMode: MediaViewMode;
  mediaSortBy: MediaSortKey;
  mediaSortOrder: SortOrder;
  setActiveTab(tab: AssetsTabKey): void;
  requestRevealMedia(mediaId: string): void;
  clearHighlight(): void;
  setMediaViewMode(mode: MediaViewMode): void;
  setMediaSort(sortBy: MediaSortKey, order: SortOrder): void;
}

export const useAssetsPanelStore = create<AssetsPanelState>()(
  persist(
    (set) => ({
      activeTab: 'media',
      highlightMediaId: null,
      mediaViewMode: 'grid',
      mediaSortBy: 'name',
      mediaSortOrder: 'asc',
      setActiveTab: (activeTab) => set({ activeTab }),
      requestRevealMedia: (mediaId) => set({ activeTab: 'media', highlightMediaId: mediaId }),
      clearHighlight: () => set({ highlightMediaId: null }),
      setMediaViewMode: (mediaViewMode) => set({ mediaViewMode }),
      setMediaSort: (mediaSortBy, mediaSortOrder) => set({ mediaSortBy, mediaSortOrder }),
    }),
    {
      name: 'assets-panel',
      storage: createJSONStorage(() => localStorage),
      partialize: ({ mediaViewMode, mediaSortBy, mediaSortOrder }) => ({ mediaViewMode, mediaSortBy, mediaSortOrder }),
    },
  ),
);
