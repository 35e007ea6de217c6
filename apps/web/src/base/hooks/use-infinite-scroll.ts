/** Calls `loadMore` on scroll when within 200 px of the bottom, more is available and nothing is loading. */
import { useCallback } from 'react';
import type { UIEvent } from 'react';
import { useCommittedRef } from './use-committed-ref';

export const INFINITE_SCROLL_THRESHOLD_PX = 200;

export function useInfiniteScroll({
  loadMore,
  hasMore,
  isLoading,
}: {
  loadMore: () => void;
  hasMore: boolean;
  isLoading: boolean;
}): (event: UIEvent<HTMLElement>) => void {
  const state = useCommittedRef({ loadMore, hasMore, isLoading });
  return useCallback(
    (event: UIEvent<HTMLElement>) => {
      const { loadMore: load, hasMore: more, isLoading: busy } = state.current;
      const el = event.currentTarget;
      if (!more || busy) return;
      if (el.scrollHeight - el.scrollTop - el.clientHeight <= INFINITE_SCROLL_THRESHOLD_PX) load();
    },
    [state],
  );
}
