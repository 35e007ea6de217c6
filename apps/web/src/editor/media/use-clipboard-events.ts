'use client';

import { useEffect } from 'react';
import { handleEditorCopy } from '@/editor/clipboard/system-copy';
import { handleMediaPaste, type PasteMediaDeps } from './paste-media';

/** Installs the copy and paste handlers while the editor page is shown: Ctrl+C and Ctrl+V arrive through them. */
export function useClipboardEvents(deps: Omit<PasteMediaDeps, 'activeElement'> | null): void {
  useEffect(() => {
    if (!deps) return;
    const activeElement = () => document.activeElement;
    const onPaste = (event: ClipboardEvent) => {
      void handleMediaPaste(event, { ...deps, activeElement });
    };
    const onCopy = (event: ClipboardEvent) => handleEditorCopy(event, { editor: deps.editor, activeElement });
    window.addEventListener('paste', onPaste);
    window.addEventListener('copy', onCopy);
    return () => {
      window.removeEventListener('paste', onPaste);
      window.removeEventListener('copy', onCopy);
    };
  }, [deps]);
}
