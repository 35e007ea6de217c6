/**
 * Registers an overlay as open while it is open. A controlled overlay (given `open`) follows that
 * value; an uncontrolled one follows its own open changes through the returned handler. Each call
 * site has its own id, and unmounting always unregisters.
 */
import { useCallback, useEffect, useId, useState } from 'react';
import { registerOverlay, unregisterOverlay } from './overlay-registry';

export function useOverlayOpenChange(
  open: boolean | undefined,
  onOpenChange: ((open: boolean) => void) | undefined,
): (open: boolean) => void {
  const id = useId();
  const [uncontrolledOpen, setUncontrolledOpen] = useState(false);
  const isOpen = open ?? uncontrolledOpen;
  useEffect(() => {
    if (!isOpen) return;
    registerOverlay(id);
    return () => unregisterOverlay(id);
  }, [id, isOpen]);
  return useCallback(
    (next: boolean) => {
      if (open === undefined) setUncontrolledOpen(next);
      onOpenChange?.(next);
    },
    [open, onOpenChange],
  );
}
