'use client';

import { useCallback, useEffect, useRef } from 'react';
import { EditorCore } from './editor-core';

/**
 * For context-menu items that preview a change: the timeline preview is discarded when the pointer
 * leaves the item or the menu closes, unless the item was committed.
 */
export function useMenuPreview() {
  const committed = useRef(false);
  const previewing = useRef(false);

  const discard = useCallback(() => {
    if (previewing.current && !committed.current) EditorCore.getInstance().timeline.discardPreview();
    previewing.current = false;
  }, []);

  const preview = useCallback((apply: () => void) => {
    committed.current = false;
    previewing.current = true;
    apply();
  }, []);

  const commit = useCallback(() => {
    committed.current = true;
    previewing.current = false;
    EditorCore.getInstance().timeline.commitPreview();
  }, []);

  useEffect(() => discard, [discard]);

  return { preview, commit, onPointerLeave: discard, onMenuClose: discard };
}
