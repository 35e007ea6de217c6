/** The preview panel's hooks: the preview renderer mounted on the scene element, and the playhead for displays that follow it. */
'use client';

import { useCallback, useEffect, useState, useSyncExternalStore, type RefObject } from 'react';
import type { EditorCore } from '@/editor/core/editor-core';
import { PreviewRenderer, type PreviewPictureStatus } from '@/editor/render/preview-renderer';

/** Runs the preview renderer for as long as the panel is mounted, its canvas in `sceneRef`'s element. */
export function usePreviewRenderer(editor: EditorCore, sceneRef: RefObject<HTMLDivElement | null>): PreviewPictureStatus {
  const [status, setStatus] = useState<PreviewPictureStatus>({ hasPicture: false, loading: false });
  useEffect(() => {
    const preview = new PreviewRenderer(editor, () => sceneRef.current);
    const unsubscribe = preview.subscribe(() => setStatus(preview.getStatus()));
    return () => {
      unsubscribe();
      preview.dispose();
    };
  }, [editor, sceneRef]);
  return status;
}

/**
 * The playhead for displays that follow it while playing: the playback manager tells its ordinary
 * ticks to update listeners only, so this also listens there, not just to change notifications.
 */
export function usePlayheadTime(editor: EditorCore): number {
  const subscribe = useCallback(
    (listener: () => void) => {
      const off = [editor.playback.subscribe(listener), editor.playback.onUpdate(listener), editor.playback.onSeek(listener)];
      return () => off.forEach((unsubscribe) => unsubscribe());
    },
    [editor],
  );
  const read = () => editor.playback.getCurrentTime();
  return useSyncExternalStore(subscribe, read, read);
}
