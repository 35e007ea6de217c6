import { getAnimationKeyframeSnapPointsForTimeline } from '@/model/animation/queries';
import { getTracksInDisplayOrder } from './queries';
import type { SceneTracks } from './types';
import { TICKS_PER_SECOND, type MediaTime } from '@/base/wasm/media-time';

export type SnapPointType = 'element-start' | 'element-end' | 'playhead' | 'keyframe' | 'bookmark';

export interface SnapPoint {
  readonly time: MediaTime;
  readonly type: SnapPointType;
  readonly elementId?: string;
  readonly trackId?: string;
}

export type TimelineSnapPointSource = () => ReadonlyArray<SnapPoint>;

export interface SnapResult {
  readonly snappedTime: MediaTime;
  readonly snapPoint: SnapPoint | null;
  readonly snapDistance: number;
}

export const TIMELINE_PIXELS_PER_SECOND = 50;
export const DEFAULT_SNAP_THRESHOLD_PX = 10;

/** The snap threshold in ticks at a zoom; deliberately not rounded. */
export function getTimelineSnapThresholdInTicks({
  zoomLevel,
  snapThresholdPx = DEFAULT_SNAP_THRESHOLD_PX,
}: {
  zoomLevel: number;
  snapThresholdPx?: number;
}): number {
  return (snapThresholdPx / (TIMELINE_PIXELS_PER_SECOND * zoomLevel)) * TICKS_PER_SECOND;
}

export function getElementEdgeSnapPoints({
  tracks,
  excludeElementIds,
}: {
  tracks: SceneTracks;
  excludeElementIds?: ReadonlySet<string> | ReadonlyArray<string>;
}): SnapPoint[] {
  const excluded = new Set(excludeElementIds ?? []);
  const points: SnapPoint[] = [];
  for (const track of getTracksInDisplayOrder(tracks)) {
    for (const element of track.elements) {
      if (excluded.has(element.id)) continue;
      points.push({ time: element.startTime, type: 'element-start', elementId: element.id, trackId: track.id });
      points.push({ time: element.startTime + element.duration, type: 'element-end', elementId: element.id, trackId: track.id });
    }
  }
  return points;
}

export function getPlayheadSnapPoints({ playheadTime }: { playheadTime: MediaTime }): SnapPoint[] {
  return [{ time: playheadTime, type: 'playhead' }];
}

export function getKeyframeSnapPoints({
  tracks,
  excludeElementIds,
}: {
  tracks: SceneTracks;
  excludeElementIds?: ReadonlySet<string> | ReadonlyArray<string>;
}): SnapPoint[] {
  return getAnimationKeyframeSnapPointsForTimeline(tracks, excludeElementIds);
}

export function getBookmarkSnapPoints({
  bookmarks,
  excludeTime,
}: {
  bookmarks: ReadonlyArray<{ time: MediaTime }>;
  excludeTime?: MediaTime;
}): SnapPoint[] {
  return bookmarks.filter((b) => b.time !== excludeTime).map((b) => ({ time: b.time, type: 'bookmark' as const }));
}

export function buildTimelineSnapPoints({ sources }: { sources: ReadonlyArray<TimelineSnapPointSource> }): SnapPoint[] {
  return sources.flatMap((source) => source());
}

/** The nearest point within the maximum distance; ties keep the point listed first. */
export function resolveTimelineSnap({
  targetTime,
  snapPoints,
  maxSnapDistance,
}: {
  targetTime: MediaTime;
  snapPoints: ReadonlyArray<SnapPoint>;
  maxSnapDistance: number;
}): SnapResult {
  let best: SnapPoint | null = null;
  let bestDistance = Infinity;
  for (const point of snapPoints) {
    const distance = Math.abs(targetTime - point.time);
    if (distance <= maxSnapDistance && distance < bestDistance) {
      best = point;
      bestDistance = distance;
    }
  }
  return best ? { snappedTime: best.time, snapPoint: best, snapDistance: bestDistance } : { snappedTime: targetTime, snapPoint: null, snapDistance: Infinity };
}
