/** Size observation of an element: every entry to a callback, or the content box as state. */
import { useEffect, useState, type RefObject } from 'react';
import { useCommittedRef } from './use-committed-ref';

export function useResizeObserver(
  ref: RefObject<Element | null>,
  callback: (entry: ResizeObserverEntry) => void,
): void {
  const latest = useCommittedRef(callback);
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) latest.current(entry);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, latest]);
}

/** Width and height of an element's content box; 0 × 0 until measured. */
export function useContainerSize(ref: RefObject<Element | null>): { width: number; height: number } {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useResizeObserver(ref, (entry) => {
    const { width, height } = entry.contentRect;
    setSize((old) => (old.width === width && old.height === height ? old : { width, height }));
  });
  return size;
}
