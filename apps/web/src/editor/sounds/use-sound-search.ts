'use client';
// The sounds tab's search hook: debounced search on query changes, paging, and the current results.
import { useEffect, useMemo } from 'react';
import { createSoundSearchController } from './search-controller';
import { useSoundsStore, type SoundsStore } from './sounds-store';

export function useSoundSearch({ query, commercialOnly, store = useSoundsStore }: { query: string; commercialOnly: boolean; store?: SoundsStore }) {
  const controller = useMemo(() => createSoundSearchController(store), [store]);
  useEffect(() => () => controller.dispose(), [controller]);
  useEffect(() => {
    controller.queryChanged(query);
  }, [controller, query, commercialOnly]);
  const state = store();
  const searching = query.trim() !== '';
  return {
    results: searching ? state.searchResults : state.topSoundEffects,
    isLoading: searching ? state.isSearching : state.isLoading,
    error: searching ? state.searchError : state.error,
    loadMore: controller.loadMore,
    hasNextPage: state.hasNextPage,
    isLoadingMore: state.isLoadingMore,
    totalCount: state.totalCount,
    loadTopSounds: controller.loadTopSounds,
  };
}
