/** Where a dragged element, asset or file would land: the row under the pointer, an element to drop onto, or a new track. */
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { getTracksInDisplayOrder } from '../queries';
import { resolveTrackPlacement } from '../placement';
import type { ElementType, SceneTracks, TimelineElement, TimelineTrack } from '../types';
import { TIMELINE_CONTENT_TOP_PADDING_PX, TIMELINE_TRACK_GAP_PX, getTrackHeight } from './geometry';

export type VerticalDirection = 'up' | 'down' | null;

export interface DropTarget {
  /** Row index, or the insertion index of a new track. */
  readonly trackIndex: number;
  readonly isNewTrack: boolean;
  readonly insertPosition: 'above' | 'below' | null;
  /** Start time in ticks. */
  readonly xPosition: number;
  readonly targetElement: { readonly elementId: string; readonly trackId: string } | null;
}

/** Drawn rows: top (in scroll content pixels, padding included) and height with the row's open lanes. */
export function getRowRects(rows: ReadonlyArray<Pick<TimelineTrack, 'type'>>, extra: (index: number) => number = () => 0): Array<{ top: number; height: number }> {
  let top = TIMELINE_CONTENT_TOP_PADDING_PX;
  return rows.map((row, i) => {
    const height = getTrackHeight(row.type) + extra(i);
    const rect = { top, height };
    top += height + TIMELINE_TRACK_GAP_PX;
    return rect;
  });
}

export type RowHit = { kind: 'row'; index: number } | { kind: 'above' } | { kind: 'below' };

/** The row under y; a gap belongs to the row above when moving up, to the row below otherwise. */
export function findRowAtY(rects: ReadonlyArray<{ top: number; height: number }>, y: number, direction: VerticalDirection): RowHit {
  if (rects.length === 0 || y < rects[0]!.top) return { kind: 'above' };
  for (let i = 0; i < rects.length; i++) {
    const { top, height } = rects[i]!;
    if (y >= top && y < top + height) return { kind: 'row', index: i };
    const next = rects[i + 1];
    if (next && y >= top + height && y < next.top) return { kind: 'row', index: direction === 'up' ? i : i + 1 };
  }
  return { kind: 'below' };
}

export interface ComputeDropTargetArgs {
  readonly elementType: ElementType;
  readonly mouseX: number;
  readonly mouseY: number;
  readonly tracks: SceneTracks;
  readonly playheadTime: number;
  readonly isExternalDrop: boolean;
  readonly elementDuration: number;
  readonly pixelsPerSecond?: number;
  readonly zoomLevel: number;
  readonly verticalDragDirection?: VerticalDirection;
  readonly startTimeOverride?: number;
  readonly excludeElementId?: string;
  readonly targetElementTypes?: ReadonlyArray<string>;
  /** Extra height of each displayed row (its open keyframe lanes). */
  readonly rowExtraHeight?: (index: number) => number;
}

export function computeDropTarget(args: ComputeDropTargetArgs): DropTarget {
  const { elementType, mouseX, mouseY, tracks, playheadTime, isExternalDrop, elementDuration, zoomLevel } = args;
  const pps = (args.pixelsPerSecond ?? 50) * zoomLevel;
  const direction = args.verticalDragDirection ?? null;
  const xPosition =
    args.startTimeOverride ?? (isExternalDrop ? playheadTime : Math.round(Math.max(0, mouseX / pps) * TICKS_PER_SECOND));
  const rows = getTracksInDisplayOrder(tracks);
  const timeSpans = [{ startTime: xPosition, duration: elementDuration, excludeElementId: args.excludeElementId }];
  const fallback: DropTarget = { trackIndex: 0, isNewTrack: true, insertPosition: null, xPosition, targetElement: null };
  const place = (trackIndex: number, hoverDirection: 'above' | 'below', createNewTrackOnly: boolean): DropTarget => {
    const result = resolveTrackPlacement({
      elementType,
      tracks,
      timeSpans,
      strategy: { type: 'preferIndex', trackIndex, hoverDirection, verticalDragDirection: direction, createNewTrackOnly },
    });
    if (!result) return fallback;
    if (result.kind === 'existingTrack') {
      const x = result.adjustedStartTime !== undefined ? Math.round(result.adjustedStartTime) : xPosition;
      return { trackIndex: result.trackIndex, isNewTrack: false, insertPosition: null, xPosition: x, targetElement: null };
    }
    return { trackIndex: result.insertIndex, isNewTrack: true, insertPosition: result.insertPosition, xPosition, targetElement: null };
  };

  if (rows.length === 0) return place(0, 'below', true);
  const rects = getRowRects(rows, args.rowExtraHeight);
  const hit = findRowAtY(rects, mouseY, direction);
  if (hit.kind === 'above') return place(0, 'above', true);
  if (hit.kind === 'below') return place(rows.length - 1, 'below', true);

  const row = rows[hit.index]!;
  if (args.targetElementTypes?.length) {
    const t = Math.round(Math.max(0, mouseX / pps) * TICKS_PER_SECOND);
    const under = (row.elements as ReadonlyArray<TimelineElement>).find(
      (e) => args.targetElementTypes!.includes(e.type) && e.startTime <= t && t < e.startTime + e.duration,
    );
    if (under) return { trackIndex: hit.index, isNewTrack: false, insertPosition: null, xPosition, targetElement: { elementId: under.id, trackId: row.id } };
  }
  const rect = rects[hit.index]!;
  return place(hit.index, mouseY < rect.top + rect.height / 2 ? 'above' : 'below', false);
}

/** The y of the drop line for a new track at an insertion index, from the top of the rows area. */
export function getDropLineTop(rows: ReadonlyArray<Pick<TimelineTrack, 'type'>>, index: number, extra: (index: number) => number = () => 0): number {
  const clamped = Math.max(0, Math.min(index, rows.length));
  let y = TIMELINE_CONTENT_TOP_PADDING_PX;
  for (let i = 0; i < clamped; i++) y += getTrackHeight(rows[i]!.type) + extra(i) + TIMELINE_TRACK_GAP_PX;
  return y;
}
