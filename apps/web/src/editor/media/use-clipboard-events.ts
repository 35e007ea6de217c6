'use client';

import { useEffect } from 'react';
import { hasOpenOverlay } from '@/base/hooks/overlay-registry';
import { handleEditorCopy, watchPageTextSelection } from '@/editor/clipboard/system-copy';
import { handleMediaPaste, type PasteMediaDeps } from './paste-media';

/**
 * Installs the copy and paste handlers while the editor page is shown: Ctrl+C and Ctrl+V arrive
 * through them. A copy of text chosen on the page, and a copy or paste inside an open overlay, stay
 * the browser's.
 */
export function useClipboardEvents(deps: Omit<PasteMediaDeps, 'activeElement'> | null): void {
  useEffect(() => {
    if (!deps) return;
    const activeElement = () => document.activeElement;
    const text = watchPageTextSelection(document, deps.editor);
    const onPaste = (event: ClipboardEvent) => {
      void handleMediaPaste(event, { ...deps, activeElement, hasOpenOverlay });
    };
    const onCopy = (event: ClipboardEvent) => handleEditorCopy(event, { editor: deps.editor, activeElement, pageTextChosen: text.chosen, hasOpenOverlay });
    window.addEventListener('paste', onPaste);
    window.addEventListener('copy', onCopy);
    return () => {
      text.dispose();
      window.removeEventListener('paste', onPaste);
      window.removeEventListener('copy', onCopy);
    };
  }, [deps]);
}
