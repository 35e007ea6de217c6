/** The preview panel's hooks: the preview renderer mounted on the scene element, and the playhead for displays that follow it. */
'use client';

import { useCallback, useEffect, useState, useSyncExternalStore, type RefObject } from 'react';
import type { EditorCore } from '@/editor/core/editor-core';
import { LOADING_DELAY_MS } from '@/editor/render/frame-choice';
import { PreviewRenderer } from '@/editor/render/preview-renderer';

/** What the panel draws over the scene: whether a picture was drawn, and whether to show the spinner. */
export interface PreviewPanelStatus {
  readonly hasPicture: boolean;
  readonly spinner: boolean;
}

/**
 * Runs the preview renderer for as long as the panel is mounted, its canvas in `sceneRef`'s element.
 * The renderer dims a picture that is not the playhead's itself (on the scene element); the spinner
 * shows at once while there is no picture, and over a picture only once the loading state has lasted
 * LOADING_DELAY_MS. So a quick seek renders no part of the panel again and no spinning animation
 * keeps the page repainting while the decoder works.
 */
export function usePreviewRenderer(editor: EditorCore, sceneRef: RefObject<HTMLDivElement | null>): PreviewPanelStatus {
  const [hasPicture, setHasPicture] = useState(false);
  const [spinner, setSpinner] = useState(false);
  useEffect(() => {
    const preview = new PreviewRenderer(editor, () => sceneRef.current);
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stopTimer = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const unsubscribe = preview.subscribe(() => {
      const { hasPicture, loading } = preview.getStatus();
      setHasPicture(hasPicture);
      if (!loading || !hasPicture) {
        stopTimer();
        setSpinner(loading);
      } else if (timer === null) {
        timer = setTimeout(() => {
          timer = null;
          setSpinner(preview.getStatus().loading);
        }, LOADING_DELAY_MS);
      }
    });
    return () => {
      stopTimer();
      unsubscribe();
      preview.dispose();
    };
  }, [editor, sceneRef]);
  return { hasPicture, spinner };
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
