'use client';
// The font catalogue for the font picker: loads when opened, with a retry that fetches again.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { clearFontAtlasCache, getCachedFontAtlas, loadFontAtlas, type FontAtlas } from './atlas';
import { getFontNames } from './load';

export type FontAtlasStatus = 'idle' | 'loading' | 'error';

export function useFontAtlas({ open }: { open: boolean }): { atlas: FontAtlas | null; status: FontAtlasStatus; fontNames: string[]; retry: () => void } {
  const [atlas, setAtlas] = useState<FontAtlas | null>(() => getCachedFontAtlas());
  const [status, setStatus] = useState<FontAtlasStatus>('idle');
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!open || atlas) return;
    let live = true;
    setStatus('loading');
    void loadFontAtlas().then((result) => {
      if (!live) return;
      setAtlas(result);
      setStatus(result ? 'idle' : 'error');
    });
    return () => {
      live = false;
    };
  }, [open, atlas, attempt]);

  const retry = useCallback(() => {
    clearFontAtlasCache();
    setAtlas(null);
    setAttempt((n) => n + 1);
  }, []);

  const fontNames = useMemo(() => getFontNames(atlas), [atlas]);
  return { atlas, status, fontNames, retry };
}
