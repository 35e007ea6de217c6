// The editor page's preview: the panel with the active guide's and the bookmark notes' overlays merged in.
'use client';

import { useMemo } from 'react';
import { PreviewPanel } from '@/ui/preview';
import { isOverlayVisible, mergeOverlaySources } from '@/ui/preview/overlays';
import { usePreviewStore } from '@/ui/preview/preview-store';
import { useEditor } from '@/editor/core/use-editor';
import { getGuidePreviewOverlaySource } from '@/ui/panels/guides/registry';
import type { Bookmark } from '@/model/project/types';
import { BOOKMARK_NOTES_OVERLAY, getBookmarkNotesAtTime, getBookmarkNotesOverlaySource } from '@/ui/timeline/bookmarks/overlay';

const NO_BOOKMARKS: ReadonlyArray<Bookmark> = [];

export function EditorPreview() {
  const activeGuide = usePreviewStore((s) => s.activeGuide);
  const stored = usePreviewStore((s) => s.overlays);
  // Only the notes showing at the playhead are selected, so playback re-renders this when they change.
  const notes = useEditor((e) => getBookmarkNotesAtTime(e.scenes.getActiveSceneOrNull()?.bookmarks ?? NO_BOOKMARKS, e.playback.getCurrentTime()));
  const notesVisible = isOverlayVisible(BOOKMARK_NOTES_OVERLAY, stored);
  const source = useMemo(
    () => mergeOverlaySources([getGuidePreviewOverlaySource({ guideId: activeGuide }), getBookmarkNotesOverlaySource(notesVisible ? notes : NO_BOOKMARKS)]),
    [activeGuide, notes, notesVisible],
  );
  return <PreviewPanel overlayControls={source.definitions} overlayInstances={source.instances} />;
}
