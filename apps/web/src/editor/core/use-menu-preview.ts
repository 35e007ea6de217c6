'use client';

import { useCallback } from 'react';
import type { PreviewIntent } from './preview-session';
import { usePreviewSession } from './use-preview-session';

/**
 * For menu items that preview a change while the pointer is over them: the item's intent is shown
 * in a preview session of its own (a `draft`: agents do not wait for a menu), released as one step
 * when the item is chosen, and cancelled when the pointer leaves the item, the menu closes or the
 * menu goes away.
 */
export function useMenuPreview() {
  const session = usePreviewSession();
  const preview = useCallback((intent: PreviewIntent) => session.preview(intent, 'draft'), [session]);
  const commit = useCallback(() => void session.release(), [session]);
  const discard = useCallback(() => session.cancel(), [session]);
  return { preview, commit, onPointerLeave: discard, onMenuClose: discard };
}
