// Pure rules of the bookmark row: marker placement, labels, drag time, edge auto-scroll and the popover's edits.
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import type { Bookmark } from '@/model/project/types';
import { BASE_TIMELINE_PIXELS_PER_SECOND, timelineTimeToPixels, timelineTimeToSnappedPixels } from '@/model/timeline/view/geometry';
import type { BookmarkUpdates } from '../../../model/timeline/bookmarks/list';

export const DEFAULT_BOOKMARK_COLOR = '#009dff';
export const BOOKMARK_MARKER_WIDTH_PX = 12;
export const BOOKMARK_MARKER_HEIGHT_PX = 15;
export const BOOKMARK_MARKER_HALF_PX = BOOKMARK_MARKER_WIDTH_PX / 2;
/** A range narrower than this is drawn as a plain marker. */
export const BOOKMARK_RANGE_MIN_WIDTH_PX = 2;
export const BOOKMARK_MARKER_CLIP_PATH = 'polygon(50% 100%, 12% 72%, 12% 10%, 88% 10%, 88% 72%)';
/** The two halves of the tag when it is split around a range. */
export const BOOKMARK_MARKER_LEFT_HALF_CLIP_PATH = 'polygon(100% 100%, 24% 72%, 24% 10%, 100% 10%)';
export const BOOKMARK_MARKER_RIGHT_HALF_CLIP_PATH = 'polygon(0% 10%, 76% 10%, 76% 72%, 0% 100%)';
export const EDGE_AUTO_SCROLL_ZONE_PX = 100;
export const EDGE_AUTO_SCROLL_MAX_SPEED_PX = 15;

export interface BookmarkMarkerLayout {
  /** Left of the marker box in content pixels (the point of the tag sits on the time). */
  readonly left: number;
  /** Pixel width of the range between the two halves, or null for a plain marker. */
  readonly rangeWidth: number | null;
}

export function getBookmarkMarkerLayout({ time, duration, zoom }: { time: number; duration?: number; zoom: number }): BookmarkMarkerLayout {
  const x = timelineTimeToSnappedPixels(time, zoom);
  const width = duration && duration > 0 ? timelineTimeToPixels(duration, zoom) : 0;
  return { left: x - BOOKMARK_MARKER_HALF_PX, rangeWidth: width > BOOKMARK_RANGE_MIN_WIDTH_PX ? width : null };
}

/** "Bookmark at 1.5s": seconds with one decimal, a trailing zero dropped. */
export function getBookmarkLabel(time: number): string {
  return `Bookmark at ${String(Number((time / TICKS_PER_SECOND).toFixed(1)))}s`;
}

export const bookmarkColor = (bookmark: Pick<Bookmark, 'color'>): string => bookmark.color ?? DEFAULT_BOOKMARK_COLOR;

/** Pointer x over the rows → ticks, limited to 0..duration (frame rounding is the caller's). */
export function getBookmarkDragPointerTime({
  clientX,
  areaLeft,
  scrollLeft,
  zoom,
  duration,
}: {
  clientX: number;
  areaLeft: number;
  scrollLeft: number;
  zoom: number;
  duration: number;
}): number {
  const seconds = (clientX - areaLeft + scrollLeft) / (BASE_TIMELINE_PIXELS_PER_SECOND * zoom);
  return Math.min(duration, Math.max(0, Math.round(seconds * TICKS_PER_SECOND)));
}

/** Pixels to scroll this frame while a drag's pointer is near an edge of the viewport (x relative to it). */
export function getEdgeAutoScrollSpeed({ x, width, scrollLeft, maxScrollLeft }: { x: number; width: number; scrollLeft: number; maxScrollLeft: number }): number {
  if (x < EDGE_AUTO_SCROLL_ZONE_PX && scrollLeft > 0) return -EDGE_AUTO_SCROLL_MAX_SPEED_PX * (1 - Math.max(0, x) / EDGE_AUTO_SCROLL_ZONE_PX);
  if (x > width - EDGE_AUTO_SCROLL_ZONE_PX && scrollLeft < maxScrollLeft) {
    return EDGE_AUTO_SCROLL_MAX_SPEED_PX * (1 - Math.max(0, width - x) / EDGE_AUTO_SCROLL_ZONE_PX);
  }
  return 0;
}

/** The duration field's seconds as ticks: unparsable is 0, limited to the time left after the bookmark. */
export function parseBookmarkDuration({ text, bookmarkTime, timelineDuration }: { text: string; bookmarkTime: number; timelineDuration: number }): number {
  const seconds = Number.parseFloat(text);
  const left = Math.max(0, timelineDuration - bookmarkTime);
  const ticks = Number.isFinite(seconds) ? Math.round(seconds * TICKS_PER_SECOND) : 0;
  return Math.min(left, Math.max(0, ticks));
}

/** Only the fields that differ from the stored bookmark (colours compared without case); null when none do. */
export function diffBookmarkEdit(bookmark: Bookmark, edit: BookmarkUpdates): BookmarkUpdates | null {
  const changed: { -readonly [K in keyof BookmarkUpdates]: BookmarkUpdates[K] } = {};
  if ('note' in edit && (edit.note ?? '') !== (bookmark.note ?? '')) changed.note = edit.note;
  if ('color' in edit && (edit.color ?? '').toLowerCase() !== (bookmark.color ?? '').toLowerCase()) changed.color = edit.color;
  if ('duration' in edit && (edit.duration ?? 0) !== (bookmark.duration ?? 0)) changed.duration = edit.duration;
  return Object.keys(changed).length > 0 ? changed : null;
}
