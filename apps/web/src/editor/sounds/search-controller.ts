// The search behaviour of the sounds tab apart from React: the top list, debounced searches whose
// late answers are ignored, and loading further pages.
import { cloudSoundFetch, failureText, fetchSoundPage, SoundSearchStatusError, type SoundFetch } from './sound-search';
import type { SoundsStore } from './sounds-store';

export const SEARCH_DEBOUNCE_MS = 300;
export const TOP_SOUNDS_PAGE_SIZE = 50;

const statusOr = (error: unknown, fallback: string) =>
  error instanceof SoundSearchStatusError ? error.message : failureText(error, fallback);

export function createSoundSearchController(store: SoundsStore, fetcher: SoundFetch = cloudSoundFetch) {
  let searchTimer: ReturnType<typeof setTimeout> | null = null;
  let searchSeq = 0;

  /** The top list (most downloaded); an aborted signal (the tab unmounted) discards the answer. */
  async function loadTopSounds(signal?: AbortSignal): Promise<void> {
    const s = store.getState();
    s.setLoading({ loading: true });
    s.setError({ error: null });
    try {
      const page = await fetchSoundPage(
        fetcher,
        { page: 1, commercialOnly: s.showCommercialOnly, pageSize: TOP_SOUNDS_PAGE_SIZE, sort: 'downloads' },
        'Failed to fetch: ',
        signal,
      );
      if (signal?.aborted) return;
      const st = store.getState();
      st.setTopSoundEffects({ sounds: page.results });
      st.setHasLoaded({ loaded: true });
      st.setCurrentPage({ page: 1 });
      st.setHasNextPage({ hasNext: page.hasNextPage });
      st.setTotalCount({ count: page.count });
    } catch (error) {
      if (signal?.aborted) return;
      console.error('Failed to fetch top sounds:', error);
      store.getState().setError({ error: statusOr(error, 'Failed to load sounds') });
    } finally {
      if (!signal?.aborted) store.getState().setLoading({ loading: false });
    }
  }

  async function runSearch(query: string, seq: number): Promise<void> {
    const s = store.getState();
    s.setSearching({ searching: true });
    s.setSearchError({ error: null });
    s.resetPagination();
    try {
      const page = await fetchSoundPage(fetcher, { query, page: 1, commercialOnly: s.showCommercialOnly }, 'Search failed: ');
      if (seq !== searchSeq) return;
      const st = store.getState();
      st.setSearchResults({ results: page.results });
      st.setLastSearchQuery({ query });
      st.setHasNextPage({ hasNext: page.hasNextPage });
      st.setTotalCount({ count: page.count });
      st.setCurrentPage({ page: 1 });
    } catch (error) {
      if (seq !== searchSeq) return;
      store.getState().setSearchError({ error: statusOr(error, 'Search failed') });
    } finally {
      if (seq === searchSeq) store.getState().setSearching({ searching: false });
    }
  }

  /** A change of the query: blank clears, the same query with results does nothing, else 300 ms later. */
  function queryChanged(query: string): void {
    if (searchTimer) clearTimeout(searchTimer);
    searchTimer = null;
    const seq = ++searchSeq;
    const s = store.getState();
    if (query.trim() === '') {
      s.setSearchResults({ results: [] });
      s.setSearchError({ error: null });
      s.setLastSearchQuery({ query: '' });
      s.setSearching({ searching: false });
      return;
    }
    if (query === s.lastSearchQuery && s.searchResults.length > 0) return;
    searchTimer = setTimeout(() => {
      searchTimer = null;
      void runSearch(query, seq);
    }, SEARCH_DEBOUNCE_MS);
  }

  /** The next page of the search (or of the top list when the query is blank). */
  async function loadMore(): Promise<void> {
    const s = store.getState();
    if (!s.hasNextPage || s.isLoadingMore || s.isSearching || s.isLoading) return;
    const query = s.searchQuery;
    const blank = query.trim() === '';
    s.setLoadingMore({ loading: true });
    try {
      const nextPage = s.currentPage + 1;
      const page = await fetchSoundPage(
        fetcher,
        { query: blank ? undefined : query, page: nextPage, commercialOnly: s.showCommercialOnly },
        'Load more failed: ',
      );
      const st = store.getState();
      if (blank) st.appendTopSounds({ results: page.results });
      else st.appendSearchResults({ results: page.results });
      st.setCurrentPage({ page: nextPage });
      st.setHasNextPage({ hasNext: page.hasNextPage });
      st.setTotalCount({ count: page.count });
    } catch (error) {
      const text = statusOr(error, 'Load more failed');
      if (blank) store.getState().setError({ error: text });
      else store.getState().setSearchError({ error: text });
    } finally {
      store.getState().setLoadingMore({ loading: false });
    }
  }

  return {
    loadTopSounds,
    queryChanged,
    loadMore,
    dispose() {
      if (searchTimer) clearTimeout(searchTimer);
      searchTimer = null;
      searchSeq += 1;
    },
  };
}
