'use client';

import { useCallback, useEffect, useRef } from 'react';
import { useEditorCore } from './use-editor';

/**
 * For context-menu items that preview a change: the timeline preview is discarded when the pointer
 * leaves the item or the menu closes, unless the item was committed.
 */
export function useMenuPreview() {
  const editor = useEditorCore();
  const committed = useRef(false);
  const previewing = useRef(false);

  const discard = useCallback(() => {
    if (previewing.current && !committed.current) editor.timeline.discardPreview();
    previewing.current = false;
  }, [editor]);

  const preview = useCallback((apply: () => void) => {
    committed.current = false;
    previewing.current = true;
    apply();
  }, []);

  const commit = useCallback(() => {
    committed.current = true;
    previewing.current = false;
    editor.timeline.commitPreview();
  }, [editor]);

  useEffect(() => discard, [discard]);

  return { preview, commit, onPointerLeave: discard, onMenuClose: discard };
}
