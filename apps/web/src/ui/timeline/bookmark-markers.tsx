// The bookmark row under the ruler: one tag per bookmark of the active scene, with its range, drag, seek and edit popover.
'use client';

import { useCallback, useMemo, useRef, useState, type Ref, type RefObject } from 'react';
import { useEditor } from '@/editor/core/use-editor';
import type { Bookmark } from '@/model/project/types';
import { useTimelineStore } from '@/editor/stores/timeline-store';
import { getElementEdgeSnapPoints, getKeyframeSnapPoints, getPlayheadSnapPoints, getTimelineSnapThresholdInTicks, resolveTimelineSnap, type SnapPoint } from '@/model/timeline/snapping';
import { getBookmarkSnapPoints } from '@/model/timeline/bookmarks/list';
import {
  BOOKMARK_MARKER_CLIP_PATH,
  BOOKMARK_MARKER_HALF_PX,
  BOOKMARK_MARKER_HEIGHT_PX,
  BOOKMARK_MARKER_LEFT_HALF_CLIP_PATH,
  BOOKMARK_MARKER_RIGHT_HALF_CLIP_PATH,
  BOOKMARK_MARKER_WIDTH_PX,
  bookmarkColor,
  getBookmarkLabel,
  getBookmarkMarkerLayout,
} from '@/ui/timeline/bookmarks/markers';
import { useBookmarkDrag } from '@/ui/timeline/bookmarks/use-bookmark-drag';
import { TIMELINE_BOOKMARK_ROW_HEIGHT_PX, timelinePixelsToTime, timelineTimeToPixels } from '@/model/timeline/view/geometry';
import { DEFAULT_FPS } from '@/base/fps/utils';
import { snapSeekMediaTime } from '@/base/wasm/media-time';
import { BookmarkPopover } from './bookmark-popover';

const EMPTY: ReadonlyArray<Bookmark> = [];
/** A drop shadow gives the clipped tag its 1 px outline in the background colour. */
const OUTLINE = 'drop-shadow(0 0 1px var(--background, #0a0a0a))';

export function TimelineBookmarksRow({
  zoom,
  width,
  scrollContainer,
  header,
  onSnapPointChange,
  onScrubStart,
}: {
  zoom: number;
  width: number;
  /** The rows' scroll area: pointer times are measured against it. */
  scrollContainer: RefObject<HTMLElement | null>;
  /** The header that scrolls with the rows. */
  header?: RefObject<HTMLElement | null>;
  onSnapPointChange?: (point: SnapPoint | null) => void;
  /** The ruler's own scrub, when the panel has one; otherwise the row scrubs by itself. */
  onScrubStart?: (event: React.PointerEvent<HTMLDivElement>) => void;
}) {
  const editor = useEditor();
  const bookmarks = useEditor((e) => e.scenes.getActiveSceneOrNull()?.bookmarks ?? EMPTY);
  const snappingEnabled = useTimelineStore((s) => s.snappingEnabled);
  const [editing, setEditing] = useState<number | null>(null);
  const followers = useMemo(() => (header ? [header] : []), [header]);

  const getSnapPoints = useCallback(
    (excludeBookmarkTime: number): SnapPoint[] => {
      const tracks = editor.timeline.getPreviewTracks();
      const scene = editor.scenes.getActiveSceneOrNull();
      return [
        ...(tracks ? getElementEdgeSnapPoints({ tracks }) : []),
        ...getPlayheadSnapPoints({ playheadTime: editor.playback.getCurrentTime() }),
        ...getBookmarkSnapPoints({ bookmarks: scene?.bookmarks ?? [], excludeTime: excludeBookmarkTime }),
        ...(tracks ? getKeyframeSnapPoints({ tracks }) : []),
      ];
    },
    [editor],
  );
  const { dragState, onMarkerPointerDown, isClickSuppressed } = useBookmarkDrag({
    editor,
    zoom,
    scrollContainer,
    followers,
    snappingEnabled,
    getSnapPoints,
    onSnapPointChange,
  });

  const seek = (time: number) => {
    const fps = editor.project.getActiveOrNull()?.settings.fps ?? DEFAULT_FPS;
    editor.playback.seek({ time: snapSeekMediaTime({ time, duration: editor.timeline.getTotalDuration(), fps }) });
  };

  // Pressing the row's background scrubs like the ruler: the first jump unsnapped, later moves snapped
  // to element edges, bookmarks and keyframes unless Shift is held. A click also seeks (click-to-seek).
  const press = useRef<{ x: number; y: number; at: number } | null>(null);
  // Events from the portalled popover bubble here through React; only the row's own count.
  const isOwn = (e: React.SyntheticEvent<HTMLDivElement>) => e.currentTarget.contains(e.target as Node);
  const onBackgroundPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || !isOwn(e)) return;
    onScrubStart?.(e);
    press.current = { x: e.clientX, y: e.clientY, at: performance.now() };
    if (onScrubStart) return;
    const rowEl = e.currentTarget;
    const timeAt = (clientX: number, snap: boolean) => {
      const duration = editor.timeline.getTotalDuration();
      const x = Math.min(timelineTimeToPixels(duration, zoom), Math.max(0, clientX - rowEl.getBoundingClientRect().left));
      const time = Math.min(duration, timelinePixelsToTime(x, zoom));
      if (!snap || !snappingEnabled) return time;
      const points = getSnapPoints(Number.NaN).filter((p) => p.type !== 'playhead');
      return resolveTimelineSnap({ targetTime: time, snapPoints: points, maxSnapDistance: getTimelineSnapThresholdInTicks({ zoomLevel: zoom }) }).snappedTime;
    };
    editor.playback.setScrubbing({ isScrubbing: true });
    seek(timeAt(e.clientX, false));
    const onMove = (m: PointerEvent) => seek(timeAt(m.clientX, !m.shiftKey));
    const onUp = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
      editor.playback.setScrubbing({ isScrubbing: false });
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onUp);
  };
  const onBackgroundClick = (e: React.MouseEvent<HTMLDivElement>) => {
    if (!isOwn(e)) return;
    const p = press.current;
    press.current = null;
    if (!p || Math.abs(e.clientX - p.x) > 5 || Math.abs(e.clientY - p.y) > 5 || performance.now() - p.at > 500) return;
    const rect = e.currentTarget.getBoundingClientRect();
    editor.selection.clearSelection();
    seek(Math.min(editor.timeline.getTotalDuration(), timelinePixelsToTime(e.clientX - rect.left, zoom)));
  };

  return (
    <div
      role="slider"
      aria-label="时间轴标尺"
      aria-valuemin={0}
      aria-valuemax={editor.timeline.getTotalDuration()}
      aria-valuenow={0}
      tabIndex={-1}
      className="relative select-none"
      style={{ width, height: TIMELINE_BOOKMARK_ROW_HEIGHT_PX }}
      onPointerDown={onBackgroundPointerDown}
      onClick={onBackgroundClick}
      data-bookmark-row
    >
      {bookmarks.map((bookmark) => {
        const dragged = dragState.isDragging && dragState.bookmarkTime === bookmark.time;
        const time = dragged && dragState.currentTime !== null ? dragState.currentTime : bookmark.time;
        return (
          <BookmarkPopover key={bookmark.time} bookmark={bookmark} open={editing === bookmark.time} onOpenChange={(open) => setEditing(open ? bookmark.time : null)}>
            <BookmarkMarker
              bookmark={bookmark}
              time={time}
              zoom={zoom}
              dragging={dragged}
              blocked={dragged && dragState.isBlocked}
              onPointerDown={(e) => onMarkerPointerDown(e, bookmark.time)}
              onClick={(e) => {
                e.stopPropagation();
                if (isClickSuppressed()) return;
                if (e.detail === 2) setEditing(bookmark.time);
                else if (e.detail <= 1) seek(bookmark.time);
              }}
              onDoubleClick={(e) => {
                e.stopPropagation();
                if (!isClickSuppressed()) setEditing(bookmark.time);
              }}
              onKeyDown={(e) => {
                if (e.key !== 'Enter' && e.key !== ' ') return;
                e.preventDefault();
                seek(bookmark.time);
              }}
            />
          </BookmarkPopover>
        );
      })}
    </div>
  );
}

function BookmarkMarker({
  bookmark,
  time,
  zoom,
  dragging,
  blocked,
  ref,
  ...handlers
}: {
  /** The popover anchors on the marker's button. */
  ref?: Ref<HTMLButtonElement>;
  bookmark: Bookmark;
  time: number;
  zoom: number;
  dragging: boolean;
  blocked: boolean;
  onPointerDown(e: React.PointerEvent): void;
  onClick(e: React.MouseEvent): void;
  onDoubleClick(e: React.MouseEvent): void;
  onKeyDown(e: React.KeyboardEvent): void;
}) {
  const { left, rangeWidth } = getBookmarkMarkerLayout({ time, duration: bookmark.duration, zoom });
  const color = bookmarkColor(bookmark);
  const boxWidth = rangeWidth === null ? BOOKMARK_MARKER_WIDTH_PX : rangeWidth + BOOKMARK_MARKER_WIDTH_PX;
  return (
    <button
      ref={ref}
      type="button"
      aria-label={getBookmarkLabel(bookmark.time)}
      className={`absolute top-0 cursor-grab p-0 outline-none focus-visible:ring-1 focus-visible:ring-primary ${dragging ? 'cursor-grabbing' : ''}`}
      style={{ left, width: boxWidth, height: BOOKMARK_MARKER_HEIGHT_PX, opacity: blocked ? 0.4 : 1, filter: OUTLINE, zIndex: dragging ? 2 : 1 }}
      onPointerDown={handlers.onPointerDown}
      onClick={handlers.onClick}
      onDoubleClick={handlers.onDoubleClick}
      onKeyDown={handlers.onKeyDown}
      data-own-keys="space enter"
      data-bookmark-time={bookmark.time}
      data-dragging={dragging || undefined}
      data-blocked={blocked || undefined}
    >
      {rangeWidth === null ? (
        <span className="absolute inset-0" style={{ background: color, clipPath: BOOKMARK_MARKER_CLIP_PATH }} />
      ) : (
        <>
          <span className="absolute left-0 top-0 h-full" style={{ width: BOOKMARK_MARKER_HALF_PX, background: color, clipPath: BOOKMARK_MARKER_LEFT_HALF_CLIP_PATH }} />
          <span
            className="absolute"
            style={{ left: BOOKMARK_MARKER_HALF_PX, width: rangeWidth, top: 1.5, height: 12.5, background: color, opacity: 0.3 }}
            data-bookmark-range
          />
          <span
            className="absolute top-0 h-full"
            style={{ left: BOOKMARK_MARKER_HALF_PX + rangeWidth, width: BOOKMARK_MARKER_HALF_PX, background: color, clipPath: BOOKMARK_MARKER_RIGHT_HALF_CLIP_PATH }}
          />
        </>
      )}
    </button>
  );
}
