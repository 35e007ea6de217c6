/**
 * Locks the page around a focused control: while `active`, every other element ignores the pointer
 * (text inputs, text areas, editable text and elements matching `keep` stay usable), the cursor is
 * the chosen one, and a press anywhere outside the control calls `onRelease` (normally a blur).
 */
import { useEffect, type RefObject } from 'react';
import { useCommittedRef } from './use-committed-ref';

export type FocusLockCursor = 'text' | 'default' | 'pointer' | 'crosshair';

const KEEP_ATTR = 'data-focus-lock-keep';

export function useFocusLock({
  ref,
  active,
  onRelease,
  cursor = 'text',
  keep,
}: {
  ref: RefObject<HTMLElement | null>;
  active: boolean;
  onRelease: () => void;
  cursor?: FocusLockCursor;
  keep?: string;
}): void {
  const release = useCommittedRef(onRelease);
  useEffect(() => {
    const element = ref.current;
    if (!active || !element) return;
    const root = document.documentElement;
    const kept = [element, ...(keep ? Array.from(document.querySelectorAll<HTMLElement>(keep)) : [])];
    for (const node of kept) node.setAttribute(KEEP_ATTR, '');
    root.setAttribute('data-focus-lock', cursor);
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && kept.some((node) => node.contains(target))) return;
      release.current();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      for (const node of kept) node.removeAttribute(KEEP_ATTR);
      if (root.getAttribute('data-focus-lock') === cursor) root.removeAttribute('data-focus-lock');
    };
  }, [ref, active, cursor, keep, release]);
}
