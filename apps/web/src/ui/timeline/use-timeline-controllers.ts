// Builds the timeline panel's gesture controllers once, over a context that reads the panel's live state through refs.
'use client';

import { useEffect, useRef, useState } from 'react';
import type { EditorCore } from '@/editor/core/editor-core';
import { toast } from '@/ui/kit/toaster';
import { createBrowserMediaPlatform, processMediaAssets } from '@/editor/media/process-media';
import { intakeLimitMs } from '@/editor/media/intake-bounds';
import { showMediaUploadToast } from '@/editor/media/upload-toast';
import { storageService } from '@/editor/storage/storage-service';
import { useTimelineStore } from '@/editor/stores/timeline-store';
import { DragDropController, type FileDropHandler } from '@/ui/timeline/controllers/drag-drop';
import { ElementInteractionController } from '@/ui/timeline/controllers/element-interaction';
import { KeyframeDragController } from '@/ui/timeline/controllers/keyframe-drag';
import { PlayheadController, SeekController, type PlayheadContext } from '@/ui/timeline/controllers/playhead-seek';
import { ResizeController } from '@/ui/timeline/controllers/resize-controller';
import type { SnapPoint } from '@/model/timeline/snapping';
import type { ZoomController } from '@/model/timeline/view/zoom-controller';
import type { TimelineGestures } from './timeline-context';

/** Dropped desktop files become assets under the upload notification, then land on the timeline. */
export function defaultFileDrop(editor: EditorCore): FileDropHandler {
  return async (files, place) => {
    await showMediaUploadToast(
      files.length,
      async () => {
        const assets = await processMediaAssets(files, {
          platform: createBrowserMediaPlatform((size) => storageService.canStoreFile({ size })),
          notify: editor.services.toast,
          limitOf: (file) => intakeLimitMs(file.size),
        });
        await place(assets);
        return { uploadedCount: assets.length, assetNames: assets.map((a) => a.name) };
      },
      { toast },
    );
  };
}

export interface PanelRefs {
  scroller: React.RefObject<HTMLDivElement | null>;
  content: React.RefObject<HTMLDivElement | null>;
  ruler: React.RefObject<HTMLDivElement | null>;
  header: React.RefObject<HTMLDivElement | null>;
  rowExtras: React.RefObject<ReadonlyArray<number>>;
}

export function useTimelineControllers(editor: EditorCore, zoom: ZoomController, refs: PanelRefs, onFiles?: FileDropHandler | null) {
  const [snapPoint, setSnapPoint] = useState<SnapPoint | null>(null);
  const snapRef = useRef<SnapPoint | null>(null);
  const built = useRef<TimelineGestures | null>(null);
  if (!built.current) {
    const ctx: PlayheadContext = {
      editor,
      zoom: () => zoom.zoomLevel,
      scroller: () => refs.scroller.current,
      content: () => refs.content.current,
      ruler: () => refs.ruler.current,
      rowExtraHeight: (i) => refs.rowExtras.current?.[i] ?? 0,
      snappingEnabled: () => useTimelineStore.getState().snappingEnabled,
      fps: () => editor.project.getActiveOrNull()?.settings.fps ?? null,
      tracks: () => editor.timeline.getPreviewTracks(),
      setSnapPoint: (point) => {
        if (snapRef.current === point || (snapRef.current && point && snapRef.current.time === point.time && snapRef.current.type === point.type)) return;
        snapRef.current = point;
        setSnapPoint(point);
      },
      scrollBy: (dx) => {
        const el = refs.scroller.current;
        if (!el) return;
        el.scrollLeft = Math.max(0, Math.min(el.scrollWidth - el.clientWidth, el.scrollLeft + dx));
      },
      saveViewState: () => zoom.saveScrollPosition(),
    };
    built.current = {
      zoom,
      element: new ElementInteractionController(ctx),
      resize: new ResizeController(ctx),
      playhead: new PlayheadController(ctx),
      seek: new SeekController(ctx),
      drop: new DragDropController(ctx, onFiles === undefined ? defaultFileDrop(editor) : onFiles),
      keyframes: new KeyframeDragController(ctx),
    };
  }
  const gestures = built.current;
  useEffect(() => {
    gestures.element.attach();
    gestures.resize.attach();
    gestures.playhead.attach();
    gestures.drop.attach();
    return () => {
      gestures.element.destroy();
      gestures.resize.destroy();
      gestures.playhead.destroy();
      gestures.seek.destroy();
      gestures.drop.destroy();
      gestures.keyframes.destroy();
    };
  }, [gestures]);
  return { gestures, snapPoint };
}
