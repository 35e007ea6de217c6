/** The maths of timeline gestures: thresholds, element drag placement, trims, box selection, keyframe drags, scrubbing and edge auto-scroll. */
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import type { SelectedKeyframeRef } from '@/model/animation/types';
import { roundFrameTicks, snapSeekMediaTime, type FrameRate } from '@/base/wasm/media-time';
import { buildMoveGroup, resolveGroupMove, snapGroupEdges, type GroupMoveResult } from '../group-move';
import type { GroupResizeMember, ResizeSide } from '../group-resize';
import { getTracksInDisplayOrder } from '../queries';
import { replaceTrack } from '../placement';
import { settleEditedTracks } from '@/model/ripple/settle';
import { getElementEdgeSnapPoints, getKeyframeSnapPoints, getTimelineSnapThresholdInTicks, resolveTimelineSnap, type SnapPoint } from '../snapping';
import { isRetimableElement, type ElementRef, type SceneTracks, type TimelineElement, type TimelineTrack } from '../types';
import { computeDropTarget, getRowRects, type DropTarget, type VerticalDirection } from './drop-target';
import { TIMELINE_DRAG_THRESHOLD_PX, getTimelinePixelsPerSecond, getTrackHeight, timelineTimeToPixels } from './geometry';
import { keyframeIdentity } from './keyframe-lanes';

export const CLICK_MAX_MS = 500;
export const AUTO_SCROLL_ZONE_PX = 100;
export const AUTO_SCROLL_MAX_SPEED_PX = 15;
export const KEYFRAME_DIAMOND_HALF_PX = 7;

/** More than the threshold on either axis. */
export const beyondThreshold = (dx: number, dy: number, threshold = TIMELINE_DRAG_THRESHOLD_PX): boolean =>
  Math.abs(dx) > threshold || Math.abs(dy) > threshold;

export const isClickGesture = (dx: number, dy: number, ms: number): boolean =>
  Math.abs(dx) <= TIMELINE_DRAG_THRESHOLD_PX && Math.abs(dy) <= TIMELINE_DRAG_THRESHOLD_PX && ms <= CLICK_MAX_MS;

export const verticalDirection = (startY: number, y: number): VerticalDirection => (y < startY ? 'up' : y > startY ? 'down' : null);

/** Pixels (content coordinates) → ticks, rounded, never negative. */
export const pixelsToTicks = (x: number, zoom: number): number => Math.round(Math.max(0, x / getTimelinePixelsPerSecond(zoom)) * TICKS_PER_SECOND);
/** A pixel distance → ticks, keeping its sign. */
export const pixelDeltaToTicks = (dx: number, zoom: number): number => Math.round((dx / getTimelinePixelsPerSecond(zoom)) * TICKS_PER_SECOND);

export interface ElementDragStep {
  readonly anchorTime: number;
  readonly snapPoint: SnapPoint | null;
  readonly dropTarget: DropTarget;
  readonly move: GroupMoveResult | undefined;
  /** The drop line shows a new track: the anchor's target is one, or nothing could be resolved. */
  readonly showNewTrackLine: boolean;
}

/** One move of an element drag: anchor time, edge snapping, the anchor's drop target and the group's resolved move. */
export function planElementDrag(args: {
  tracks: SceneTracks;
  anchor: ElementRef;
  dragged: ReadonlyArray<ElementRef>;
  pointerContentX: number;
  pointerContentY: number;
  startContentY: number;
  clickOffsetTicks: number;
  zoom: number;
  fps: FrameRate;
  snap: boolean;
  playheadTime: number;
  newTrackIds: ReadonlyArray<string>;
  rowExtraHeight?: (index: number) => number;
}): ElementDragStep | null {
  const { tracks, anchor, zoom, fps } = args;
  const group = buildMoveGroup({ anchorRef: anchor, selectedElements: args.dragged, tracks });
  if (!group) return null;
  const pointerTime = pixelsToTicks(args.pointerContentX, zoom);
  let anchorTime = roundFrameTicks({ ticks: Math.max(0, pointerTime - args.clickOffsetTicks), fps });
  let snapPoint: SnapPoint | null = null;
  if (args.snap) {
    const snapped = snapGroupEdges({ group, anchorStartTime: anchorTime, tracks, playheadTime: args.playheadTime, zoomLevel: zoom });
    anchorTime = snapped.snappedAnchorStartTime;
    snapPoint = snapped.snapPoint;
  }
  const dropTarget = computeDropTarget({
    elementType: group.anchor.elementType,
    mouseX: args.pointerContentX,
    mouseY: args.pointerContentY,
    tracks,
    playheadTime: args.playheadTime,
    isExternalDrop: false,
    elementDuration: group.anchor.duration,
    zoomLevel: zoom,
    verticalDragDirection: verticalDirection(args.startContentY, args.pointerContentY),
    startTimeOverride: anchorTime,
    excludeElementId: anchor.elementId,
    rowExtraHeight: args.rowExtraHeight,
  });
  const asNew = (index: number) =>
    resolveGroupMove({ group, tracks, anchorStartTime: anchorTime, target: { kind: 'newTracks', anchorInsertIndex: index, newTrackIds: args.newTrackIds } });
  let move: GroupMoveResult | undefined;
  if (dropTarget.isNewTrack) move = asNew(dropTarget.trackIndex);
  else {
    const row = getTracksInDisplayOrder(tracks)[dropTarget.trackIndex];
    move = row ? resolveGroupMove({ group, tracks, anchorStartTime: anchorTime, target: { kind: 'existingTrack', anchorTargetTrackId: row.id } }) : undefined;
    move ??= asNew(dropTarget.trackIndex);
  }
  return { anchorTime, snapPoint, dropTarget, move, showNewTrackLine: dropTarget.isNewTrack || !move };
}

/** Whether a resolved move changes anything: a member changes track or start, or tracks are created. */
export function moveChangesSomething(tracks: SceneTracks, move: GroupMoveResult): boolean {
  if (move.createTracks.length > 0) return true;
  const byId = new Map<string, { trackId: string; start: number }>();
  for (const track of getTracksInDisplayOrder(tracks)) for (const e of track.elements) byId.set(e.id, { trackId: track.id, start: e.startTime });
  return move.moves.some((m) => {
    const now = byId.get(m.elementId);
    return !now || now.trackId !== m.targetTrackId || now.start !== m.newStartTime;
  });
}

/** Members of a trim: each element's timing and the nearest unselected neighbours on its track. */
export function buildResizeMembers(tracks: SceneTracks, refs: ReadonlyArray<ElementRef>): GroupResizeMember[] {
  const ids = new Set(refs.map((r) => r.elementId));
  const members: GroupResizeMember[] = [];
  for (const track of getTracksInDisplayOrder(tracks)) {
    const elements = track.elements as ReadonlyArray<TimelineElement>;
    for (const e of elements) {
      if (!ids.has(e.id)) continue;
      const end = e.startTime + e.duration;
      let left: number | null = null;
      let right: number | null = null;
      for (const other of elements) {
        if (ids.has(other.id)) continue;
        const otherEnd = other.startTime + other.duration;
        if (otherEnd <= e.startTime && (left === null || otherEnd > left)) left = otherEnd;
        if (other.startTime >= end && (right === null || other.startTime < right)) right = other.startTime;
      }
      members.push({
        trackId: track.id,
        elementId: e.id,
        startTime: e.startTime,
        duration: e.duration,
        trimStart: e.trimStart,
        trimEnd: e.trimEnd,
        ...(e.sourceDuration !== undefined ? { sourceDuration: e.sourceDuration } : {}),
        ...(isRetimableElement(e) && e.retime ? { retime: e.retime } : {}),
        leftNeighborBound: left,
        rightNeighborBound: right,
      });
    }
  }
  return members;
}

/**
 * The members a trim drags. With ripple editing on, an end pulled out pushes what follows on its
 * track instead of stopping at it (as the release's settling will), so the right edge has no
 * neighbour bound; the source still bounds it.
 */
export function trimMembers(members: ReadonlyArray<GroupResizeMember>, side: ResizeSide, ripple: boolean): ReadonlyArray<GroupResizeMember> {
  return ripple && side === 'right' ? members.map((m) => (m.rightNeighborBound === null ? m : { ...m, rightNeighborBound: null })) : members;
}

export interface TrimPreviewUpdate {
  readonly trackId: string;
  readonly elementId: string;
  readonly patch: Readonly<Record<string, number>>;
}

/**
 * What a trim shows at one step of its drag: each member's patch and, with ripple editing on, the
 * new start of every other element that the members' change of length moves along its track, as
 * the release will settle it. An element moved at an earlier step (`movedBefore`) that this step
 * leaves where it was is put back. `moved` is for the next step.
 */
export function planTrimPreview({
  tracks,
  updates,
  ripple,
  movedBefore,
}: {
  tracks: SceneTracks;
  updates: ReadonlyArray<{ trackId: string; elementId: string; patch: Readonly<Record<string, number>> }>;
  ripple: boolean;
  movedBefore: ReadonlySet<string>;
}): { updates: TrimPreviewUpdate[]; moved: ReadonlySet<string> } {
  const moved = new Set<string>();
  if (!ripple) return { updates: [...updates], moved };
  const patches = new Map(updates.map((u) => [u.elementId, u.patch]));
  let patched = tracks;
  for (const track of getTracksInDisplayOrder(tracks)) {
    if (!track.elements.some((e) => patches.has(e.id))) continue;
    const elements = (track.elements as ReadonlyArray<TimelineElement>).map((e) => (patches.has(e.id) ? ({ ...e, ...patches.get(e.id) } as TimelineElement) : e));
    patched = replaceTrack(patched, { ...track, elements } as TimelineTrack);
  }
  const settled = settleEditedTracks({ beforeTracks: tracks, afterTracks: patched, ripple: true });
  const starts = new Map<string, number>();
  for (const track of getTracksInDisplayOrder(settled)) for (const e of track.elements) starts.set(e.id, e.startTime);
  const extra: TrimPreviewUpdate[] = [];
  for (const track of getTracksInDisplayOrder(tracks)) {
    for (const e of track.elements) {
      if (patches.has(e.id)) continue;
      const start = starts.get(e.id) ?? e.startTime;
      if (start !== e.startTime) moved.add(e.id);
      if (start !== e.startTime || movedBefore.has(e.id)) extra.push({ trackId: track.id, elementId: e.id, patch: { startTime: start } });
    }
  }
  return { updates: [...updates, ...extra], moved };
}

/** The trim delta after snapping each member's moving edge; the member nearest a snap point decides. */
export function snapResizeDelta(args: {
  members: ReadonlyArray<GroupResizeMember>;
  side: ResizeSide;
  rawDelta: number;
  snapPoints: ReadonlyArray<SnapPoint>;
  zoom: number;
}): { delta: number; snapPoint: SnapPoint | null } {
  const threshold = getTimelineSnapThresholdInTicks({ zoomLevel: args.zoom });
  let best: { delta: number; point: SnapPoint; distance: number } | null = null;
  for (const m of args.members) {
    const edge = args.side === 'left' ? m.startTime : m.startTime + m.duration;
    const result = resolveTimelineSnap({ targetTime: edge + args.rawDelta, snapPoints: args.snapPoints, maxSnapDistance: threshold });
    if (result.snapPoint && (!best || result.snapDistance < best.distance)) best = { delta: result.snappedTime - edge, point: result.snapPoint, distance: result.snapDistance };
  }
  return best ? { delta: best.delta, snapPoint: best.point } : { delta: args.rawDelta, snapPoint: null };
}

/** Snap points of a trim: element edges and keyframes outside the set, and the playhead. */
export function resizeSnapPoints(tracks: SceneTracks, excluded: ReadonlyArray<string>, playheadTime: number): SnapPoint[] {
  return [
    ...getElementEdgeSnapPoints({ tracks, excludeElementIds: excluded }),
    { time: playheadTime, type: 'playhead' },
    ...getKeyframeSnapPoints({ tracks, excludeElementIds: excluded }),
  ];
}

export interface Rect {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

export const rectFromPoints = (ax: number, ay: number, bx: number, by: number): Rect => ({
  left: Math.min(ax, bx),
  top: Math.min(ay, by),
  right: Math.max(ax, bx),
  bottom: Math.max(ay, by),
});

/** Touching edges count as overlap. */
export const rectsOverlap = (a: Rect, b: Rect): boolean => a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;

/** Elements whose box (start to end, over the row's track height) meets the rectangle in scroll content coordinates. */
export function boxSelectElements(args: {
  rows: ReadonlyArray<TimelineTrack>;
  rect: Rect;
  zoom: number;
  rowExtraHeight?: (index: number) => number;
}): ElementRef[] {
  const rects = getRowRects(args.rows, args.rowExtraHeight);
  const hits: ElementRef[] = [];
  args.rows.forEach((row, i) => {
    const top = rects[i]!.top;
    const bottom = top + getTrackHeight(row.type);
    if (top > args.rect.bottom || bottom < args.rect.top) return;
    for (const e of row.elements as ReadonlyArray<TimelineElement>) {
      const box = { left: timelineTimeToPixels(e.startTime, args.zoom), right: timelineTimeToPixels(e.startTime + e.duration, args.zoom), top, bottom };
      if (rectsOverlap(box, args.rect)) hits.push({ trackId: row.id, elementId: e.id });
    }
  });
  return hits;
}

/** Box selection result: merged into the selection held at press (appended, no duplicates) or replacing it. */
export function mergeSelection<T>(held: ReadonlyArray<T>, hits: ReadonlyArray<T>, additive: boolean, key: (item: T) => string): T[] {
  if (!additive) return [...hits];
  const seen = new Set(held.map(key));
  return [...held, ...hits.filter((h) => !seen.has(key(h)) && (seen.add(key(h)), true))];
}

/** Keyframe drag delta: pointer travel in ticks, rounded to the nearest frame. */
export const keyframeDragDelta = (dx: number, zoom: number, fps: FrameRate): number => roundFrameTicks({ ticks: pixelDeltaToTicks(dx, zoom), fps });
export const clampKeyTime = (time: number, delta: number, duration: number): number => Math.min(duration, Math.max(0, time + delta));

/** Selection after a click on a diamond (toggle) or, with Shift, a range from the anchor. */
export function resolveKeyframeClickSelection(args: {
  selected: ReadonlyArray<SelectedKeyframeRef>;
  anchor: SelectedKeyframeRef | null;
  clicked: ReadonlyArray<SelectedKeyframeRef>;
  ordered: ReadonlyArray<SelectedKeyframeRef>;
  shift: boolean;
  additive: boolean;
}): { keyframes: SelectedKeyframeRef[]; anchor: SelectedKeyframeRef | null } {
  const { selected, clicked, ordered, additive } = args;
  const id = keyframeIdentity;
  const merge = (base: ReadonlyArray<SelectedKeyframeRef>, add: ReadonlyArray<SelectedKeyframeRef>) => mergeSelection(base, add, true, id);
  if (args.shift) {
    const anchor = args.anchor ?? selected[selected.length - 1] ?? clicked[0] ?? null;
    const at = (k: SelectedKeyframeRef | null) => (k ? ordered.findIndex((o) => id(o) === id(k)) : -1);
    const a = at(anchor);
    if (a < 0) return { keyframes: additive ? merge(selected, clicked) : [...clicked], anchor: anchor ?? null };
    const indices = [a, ...clicked.map(at).filter((i) => i >= 0)];
    const range = ordered.slice(Math.min(...indices), Math.max(...indices) + 1);
    return { keyframes: additive ? merge(selected, range) : range, anchor };
  }
  const first = clicked[0] ?? null;
  if (additive) {
    const all = clicked.every((c) => selected.some((s) => id(s) === id(c)));
    const keyframes = all ? selected.filter((s) => !clicked.some((c) => id(c) === id(s))) : merge(selected, clicked);
    return { keyframes, anchor: first };
  }
  return { keyframes: [...clicked], anchor: first };
}

/** Pixels per frame of edge auto-scroll for a pointer x inside the viewport (0 outside the zones or when it cannot scroll). */
export function autoScrollSpeed(x: number, viewportWidth: number, scrollLeft: number, maxScroll: number): number {
  if (x < AUTO_SCROLL_ZONE_PX && scrollLeft > 0) return -AUTO_SCROLL_MAX_SPEED_PX * (1 - Math.max(0, x) / AUTO_SCROLL_ZONE_PX);
  if (x > viewportWidth - AUTO_SCROLL_ZONE_PX && scrollLeft < maxScroll) return AUTO_SCROLL_MAX_SPEED_PX * (1 - Math.max(0, viewportWidth - x) / AUTO_SCROLL_ZONE_PX);
  return 0;
}

/** Scrub: pointer x over the ruler content → a seek time, optionally attracted to snap points within 10 px. */
export function scrubTime(args: {
  x: number;
  zoom: number;
  duration: number;
  fps: FrameRate | null;
  snapPoints?: ReadonlyArray<SnapPoint>;
}): { time: number; snapPoint: SnapPoint | null } {
  const { zoom, duration } = args;
  const x = Math.min(Math.max(args.x, 0), timelineTimeToPixels(duration, zoom));
  const raw = Math.round(Math.min(duration / TICKS_PER_SECOND, x / getTimelinePixelsPerSecond(zoom)) * TICKS_PER_SECOND);
  let time = args.fps ? snapSeekMediaTime({ time: raw, duration, fps: args.fps }) : raw;
  let snapPoint: SnapPoint | null = null;
  if (args.snapPoints?.length) {
    const snapped = resolveTimelineSnap({ targetTime: time, snapPoints: args.snapPoints, maxSnapDistance: getTimelineSnapThresholdInTicks({ zoomLevel: zoom }) });
    if (snapped.snapPoint) {
      time = Math.min(duration, Math.max(0, snapped.snappedTime));
      snapPoint = snapped.snapPoint;
    }
  }
  return { time, snapPoint };
}
