'use client';

import { useEffect } from 'react';
import { handleMediaPaste, type PasteMediaDeps } from './paste-media';

/** Installs the paste handler while the editor page is shown. */
export function usePasteMedia(deps: Omit<PasteMediaDeps, 'activeElement'> | null): void {
  useEffect(() => {
    if (!deps) return;
    const onPaste = (event: ClipboardEvent) => {
      void handleMediaPaste(event, { ...deps, activeElement: () => document.activeElement });
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, [deps]);
}
