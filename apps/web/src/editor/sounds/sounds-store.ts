// The sounds tab's state: top sounds, search with paging, the commercial filter and the saved list.
// Not persisted; the saved list itself lives in the web view's storage.
import { toast } from 'sonner';
import { create } from 'zustand';
import { savedSoundsStorage, type SavedSoundsStorage } from './saved-sounds-storage';
import { addSoundToTimeline as addToTimeline, type SoundTarget } from './add-to-timeline';
import type { SavedSound, SoundEffect } from './types';

export interface SoundsState {
  topSoundEffects: SoundEffect[];
  isLoading: boolean;
  error: string | null;
  hasLoaded: boolean;
  showCommercialOnly: boolean;
  searchQuery: string;
  lastSearchQuery: string;
  searchResults: SoundEffect[];
  isSearching: boolean;
  searchError: string | null;
  scrollPosition: number;
  currentPage: number;
  hasNextPage: boolean;
  totalCount: number;
  isLoadingMore: boolean;
  savedSounds: SavedSound[];
  isSavedSoundsLoaded: boolean;
  isLoadingSavedSounds: boolean;
  savedSoundsError: string | null;
}

export interface SoundsActions {
  setTopSoundEffects(a: { sounds: SoundEffect[] }): void;
  setLoading(a: { loading: boolean }): void;
  setError(a: { error: string | null }): void;
  setHasLoaded(a: { loaded: boolean }): void;
  setSearchQuery(a: { query: string }): void;
  setLastSearchQuery(a: { query: string }): void;
  setSearchResults(a: { results: SoundEffect[] }): void;
  setSearching(a: { searching: boolean }): void;
  setSearchError(a: { error: string | null }): void;
  setScrollPosition(a: { position: number }): void;
  setCurrentPage(a: { page: number }): void;
  setHasNextPage(a: { hasNext: boolean }): void;
  setTotalCount(a: { count: number }): void;
  setLoadingMore(a: { loading: boolean }): void;
  toggleCommercialFilter(): void;
  appendSearchResults(a: { results: SoundEffect[] }): void;
  appendTopSounds(a: { results: SoundEffect[] }): void;
  resetPagination(): void;
  loadSavedSounds(): Promise<void>;
  saveSoundEffect(a: { soundEffect: SoundEffect }): Promise<void>;
  removeSavedSound(a: { soundId: number }): Promise<void>;
  isSoundSaved(a: { soundId: number }): boolean;
  toggleSavedSound(a: { soundEffect: SoundEffect }): Promise<void>;
  clearSavedSounds(): Promise<void>;
  addSoundToTimeline(a: { sound: SoundEffect; editor: SoundTarget }): Promise<boolean>;
}

export const initialSoundsState: SoundsState = {
  topSoundEffects: [],
  isLoading: false,
  error: null,
  hasLoaded: false,
  showCommercialOnly: true,
  searchQuery: '',
  lastSearchQuery: '',
  searchResults: [],
  isSearching: false,
  searchError: null,
  scrollPosition: 0,
  currentPage: 1,
  hasNextPage: false,
  totalCount: 0,
  isLoadingMore: false,
  savedSounds: [],
  isSavedSoundsLoaded: false,
  isLoadingSavedSounds: false,
  savedSoundsError: null,
};

const message = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message ? error.message : fallback;

/** Builds a store on the given saved-sounds storage; the page uses one on the real storage. */
export function createSoundsStore(storage: SavedSoundsStorage = savedSoundsStorage) {
  return create<SoundsState & SoundsActions>()((set, get) => ({
    ...initialSoundsState,
    setTopSoundEffects: ({ sounds }) => set({ topSoundEffects: sounds }),
    setLoading: ({ loading }) => set({ isLoading: loading }),
    setError: ({ error }) => set({ error }),
    setHasLoaded: ({ loaded }) => set({ hasLoaded: loaded }),
    setSearchQuery: ({ query }) => set({ searchQuery: query }),
    setLastSearchQuery: ({ query }) => set({ lastSearchQuery: query }),
    setSearchResults: ({ results }) => set({ searchResults: results, currentPage: 1 }),
    setSearching: ({ searching }) => set({ isSearching: searching }),
    setSearchError: ({ error }) => set({ searchError: error }),
    setScrollPosition: ({ position }) => set({ scrollPosition: position }),
    setCurrentPage: ({ page }) => set({ currentPage: page }),
    setHasNextPage: ({ hasNext }) => set({ hasNextPage: hasNext }),
    setTotalCount: ({ count }) => set({ totalCount: count }),
    setLoadingMore: ({ loading }) => set({ isLoadingMore: loading }),
    toggleCommercialFilter: () => set({ showCommercialOnly: !get().showCommercialOnly }),
    appendSearchResults: ({ results }) => set({ searchResults: [...get().searchResults, ...results] }),
    appendTopSounds: ({ results }) => set({ topSoundEffects: [...get().topSoundEffects, ...results] }),
    resetPagination: () => set({ currentPage: 1, hasNextPage: false, totalCount: 0, isLoadingMore: false }),

    async loadSavedSounds() {
      if (get().isSavedSoundsLoaded || get().isLoadingSavedSounds) return;
      set({ isLoadingSavedSounds: true, savedSoundsError: null });
      try {
        const data = await storage.loadSavedSounds();
        set({ savedSounds: data.sounds, isSavedSoundsLoaded: true, isLoadingSavedSounds: false });
      } catch (error) {
        set({ savedSoundsError: message(error, 'Failed to load saved sounds'), isLoadingSavedSounds: false });
      }
    },
    async saveSoundEffect({ soundEffect }) {
      try {
        await storage.saveSoundEffect({ soundEffect });
        const data = await storage.loadSavedSounds();
        set({ savedSounds: data.sounds, isSavedSoundsLoaded: true, savedSoundsError: null });
      } catch (error) {
        set({ savedSoundsError: message(error, 'Failed to save sound') });
        toast.error('Failed to save sound');
      }
    },
    async removeSavedSound({ soundId }) {
      try {
        await storage.removeSavedSound({ soundId });
        set({ savedSounds: get().savedSounds.filter((sound) => sound.id !== soundId), savedSoundsError: null });
      } catch (error) {
        set({ savedSoundsError: message(error, 'Failed to remove sound') });
        toast.error('Failed to remove sound');
      }
    },
    isSoundSaved: ({ soundId }) => get().savedSounds.some((sound) => sound.id === soundId),
    async toggleSavedSound({ soundEffect }) {
      if (get().isSoundSaved({ soundId: soundEffect.id })) await get().removeSavedSound({ soundId: soundEffect.id });
      else await get().saveSoundEffect({ soundEffect });
    },
    async clearSavedSounds() {
      try {
        await storage.clearSavedSounds();
        set({ savedSounds: [], savedSoundsError: null });
      } catch (error) {
        set({ savedSoundsError: message(error, 'Failed to clear saved sounds') });
        toast.error('Failed to clear saved sounds');
      }
    },
    addSoundToTimeline: ({ sound, editor }) => addToTimeline({ sound, editor }),
  }));
}

export type SoundsStore = ReturnType<typeof createSoundsStore>;

export const useSoundsStore = createSoundsStore();
