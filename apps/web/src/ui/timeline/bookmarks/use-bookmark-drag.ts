/**
 * The drag of a bookmark marker along the row: a press records the bookmark, a move beyond 5 px
 * starts the drag, each move computes a frame-rounded (and, unless Shift is held, snapped) time,
 * and the release moves the bookmark with one undoable command. A drop onto a frame that another
 * bookmark holds is refused: no command runs and the marker returns to its time. From the press to
 * the release it is a gesture session at the editor's gate: an agent's act waits for its release,
 * and Escape, a lost window, a pointer cancel or the row going away end it moving nothing. The
 * release moves the bookmark as the committed scene holds bookmarks then.
 */
'use client';

import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { EditorCore } from '@/editor/core/editor-core';
import { DEFAULT_FPS } from '@/base/fps/utils';
import { getTimelineSnapThresholdInTicks, resolveTimelineSnap, type SnapPoint } from '@/model/timeline/snapping';
import { TIMELINE_DRAG_THRESHOLD_PX } from '@/model/timeline/view/geometry';
import { roundFrameTime } from '@/base/wasm/media-time';
import { getFrameTime, isBookmarkAtTime } from '../../../model/timeline/bookmarks/list';
import { getBookmarkDragPointerTime, getEdgeAutoScrollSpeed } from './markers';

export interface BookmarkDragState {
  readonly isDragging: boolean;
  /** The dragged bookmark's stored time. */
  readonly bookmarkTime: number | null;
  /** Where the marker is drawn while dragging. */
  readonly currentTime: number | null;
  /** The current time is held by another bookmark, so a release there is refused. */
  readonly isBlocked: boolean;
}

const IDLE: BookmarkDragState = { isDragging: false, bookmarkTime: null, currentTime: null, isBlocked: false };

export interface UseBookmarkDragArgs {
  editor: EditorCore;
  zoom: number;
  scrollContainer: RefObject<HTMLElement | null>;
  /** Scrolled together with the rows during edge auto-scroll (the header). */
  followers?: ReadonlyArray<RefObject<HTMLElement | null>>;
  snappingEnabled: boolean;
  /** Every snap point of the timeline except the dragged bookmark's own time. */
  getSnapPoints: (excludeBookmarkTime: number) => ReadonlyArray<SnapPoint>;
  onSnapPointChange?: (point: SnapPoint | null) => void;
}

export function useBookmarkDrag({ editor, zoom, scrollContainer, followers = [], snappingEnabled, getSnapPoints, onSnapPointChange }: UseBookmarkDragArgs) {
  const [dragState, setDragState] = useState<BookmarkDragState>(IDLE);
  const lastPointerX = useRef<number | null>(null);
  const live = useRef({ zoom, snappingEnabled, getSnapPoints, onSnapPointChange, followers });
  live.current = { zoom, snappingEnabled, getSnapPoints, onSnapPointChange, followers };
  /** Set when a drag ended, so the click that follows the release does not seek. */
  const suppressClick = useRef(false);
  const teardown = useRef<(() => void) | null>(null);
  useEffect(() => () => teardown.current?.(), []);

  const onMarkerPointerDown = useCallback(
    (event: React.PointerEvent, bookmarkTime: number) => {
      if (event.button !== 0) return;
      event.stopPropagation();
      teardown.current?.();
      const press = { x: event.clientX, y: event.clientY };
      let dragging = false;
      let current = bookmarkTime;
      let shift = event.shiftKey;
      let frame = 0;

      const pointerTime = (clientX: number): number => {
        const area = scrollContainer.current;
        return getBookmarkDragPointerTime({
          clientX,
          areaLeft: area?.getBoundingClientRect().left ?? 0,
          scrollLeft: area?.scrollLeft ?? 0,
          zoom: live.current.zoom,
          duration: Number.POSITIVE_INFINITY,
        });
      };
      // Where on the tag (or its range) it was grabbed, so the bookmark does not jump to the pointer.
      const grabOffset = pointerTime(event.clientX) - bookmarkTime;
      const timeAt = (clientX: number): number => {
        const fps = editor.project.getActiveOrNull()?.settings.fps ?? DEFAULT_FPS;
        const duration = editor.timeline.getTotalDuration();
        const raw = Math.min(duration, Math.max(0, pointerTime(clientX) - grabOffset));
        let time = Math.min(duration, roundFrameTime({ time: raw, fps }));
        let point: SnapPoint | null = null;
        if (live.current.snappingEnabled && !shift) {
          const snap = resolveTimelineSnap({
            targetTime: time,
            snapPoints: live.current.getSnapPoints(bookmarkTime),
            maxSnapDistance: getTimelineSnapThresholdInTicks({ zoomLevel: live.current.zoom }),
          });
          time = Math.min(duration, snap.snappedTime);
          point = snap.snapPoint;
        }
        live.current.onSnapPointChange?.(point);
        return time;
      };
      const blockedAt = (time: number): boolean => {
        const fps = editor.project.getActiveOrNull()?.settings.fps ?? DEFAULT_FPS;
        const target = getFrameTime({ time, fps });
        const bookmarks = editor.scenes.getActiveSceneOrNull()?.bookmarks ?? [];
        return target !== bookmarkTime && isBookmarkAtTime(bookmarks, target);
      };
      const show = (time: number) => setDragState({ isDragging: true, bookmarkTime, currentTime: time, isBlocked: blockedAt(time) });

      const autoScroll = () => {
        frame = 0;
        const area = scrollContainer.current;
        if (!dragging || !area || lastPointerX.current === null) return;
        const rect = area.getBoundingClientRect();
        const speed = getEdgeAutoScrollSpeed({
          x: lastPointerX.current - rect.left,
          width: rect.width,
          scrollLeft: area.scrollLeft,
          maxScrollLeft: area.scrollWidth - area.clientWidth,
        });
        if (speed !== 0) {
          area.scrollLeft = Math.max(0, Math.min(area.scrollWidth - area.clientWidth, area.scrollLeft + speed));
          for (const follower of live.current.followers) if (follower.current) follower.current.scrollLeft = area.scrollLeft;
          current = timeAt(lastPointerX.current);
          show(current);
        }
        frame = requestAnimationFrame(autoScroll);
      };

      const onMove = (e: PointerEvent) => {
        shift = e.shiftKey;
        lastPointerX.current = e.clientX;
        if (!dragging) {
          const moved = Math.abs(e.clientX - press.x) > TIMELINE_DRAG_THRESHOLD_PX || Math.abs(e.clientY - press.y) > TIMELINE_DRAG_THRESHOLD_PX;
          if (!moved || !editor.project.getActiveOrNull()) return;
          dragging = true;
          frame = requestAnimationFrame(autoScroll);
        }
        current = timeAt(e.clientX);
        show(current);
      };
      /** The drag's session ended (released, or cancelled by anyone): its listeners and marker go. */
      const ended = () => {
        window.removeEventListener('pointermove', onMove);
        window.removeEventListener('pointerup', onUp);
        window.removeEventListener('pointercancel', onCancel);
        if (frame) cancelAnimationFrame(frame);
        if (teardown.current === onCancel) teardown.current = null;
        lastPointerX.current = null;
        if (!dragging) return;
        suppressClick.current = true;
        setTimeout(() => (suppressClick.current = false), 0);
        live.current.onSnapPointChange?.(null);
        setDragState(IDLE);
      };
      const session = editor.interaction.openSession({ kind: 'gesture', onEnd: ended });
      const onUp = () =>
        session.release(() => {
          if (!dragging) return;
          const target = Math.min(editor.timeline.getTotalDuration(), current);
          if (!blockedAt(target)) editor.scenes.moveBookmark({ fromTime: bookmarkTime, toTime: target });
        });
      const onCancel = () => session.cancel();
      window.addEventListener('pointermove', onMove);
      window.addEventListener('pointerup', onUp);
      window.addEventListener('pointercancel', onCancel);
      teardown.current = onCancel;
    },
    [editor, scrollContainer],
  );

  /** Whether the click that ends a press should be ignored (it ended a drag). */
  const isClickSuppressed = useCallback(() => suppressClick.current, []);

  return { dragState, onMarkerPointerDown, lastPointerX, isClickSuppressed };
}
