/** Keyframe diamonds and expanded lanes of timeline elements: which lanes an element shows, their labels, row growth and diamond placement. */
import { getElementKeyframes } from '@/model/animation/queries';
import type { ElementAnimations, SelectedKeyframeRef } from '@/model/animation/types';
import type { TimelineElement, TimelineTrack } from '../types';
import { KEYFRAME_LANE_HEIGHT_PX, timelineTimeToSnappedPixels } from './geometry';

export interface ExpandedRow {
  readonly propertyPath: string;
  readonly label: string;
}

export interface KeyframeIndicator {
  /** Key time relative to the element. */
  readonly time: number;
  /** Horizontal offset inside the element box. */
  readonly offsetPx: number;
  readonly keyframes: ReadonlyArray<SelectedKeyframeRef>;
}

export const MIN_ELEMENT_WIDTH_FOR_DIAMONDS_PX = 40;

const LANE_GROUPS: ReadonlyArray<(path: string) => boolean> = [
  (p) => p.startsWith('transform.') || p === 'opacity',
  (p) => p === 'volume' || p === 'color',
  (p) => p.startsWith('background.'),
  (p) => p.startsWith('params.'),
  (p) => p.startsWith('effects.'),
];

const LABELS: Readonly<Record<string, string>> = {
  'transform.positionX': 'Position X',
  'transform.positionY': 'Position Y',
  'transform.scaleX': 'Scale X',
  'transform.scaleY': 'Scale Y',
  'transform.rotate': 'Rotation',
  opacity: 'Opacity',
  volume: 'Volume',
  color: 'Color',
  'background.color': 'BG Color',
  'background.paddingX': 'BG Pad X',
  'background.paddingY': 'BG Pad Y',
  'background.offsetX': 'BG Offset X',
  'background.offsetY': 'BG Offset Y',
  'background.cornerRadius': 'Corner Radius',
};

export function getPropertyLabel(path: string): string {
  if (LABELS[path]) return LABELS[path];
  if (path.startsWith('params.')) return path.slice('params.'.length);
  if (path.startsWith('effects.')) return path.slice(path.lastIndexOf('.') + 1);
  return path;
}

/** One lane per animated path that belongs to a group, in group order, first-seen order inside a group. */
export function getExpandedRows(animations: ElementAnimations | undefined): ExpandedRow[] {
  const seen: string[] = [];
  for (const key of getElementKeyframes(animations)) if (!seen.includes(key.propertyPath)) seen.push(key.propertyPath);
  const rows: ExpandedRow[] = [];
  for (const inGroup of LANE_GROUPS) {
    for (const path of seen) {
      if (!inGroup(path) || rows.some((r) => r.propertyPath === path)) continue;
      if (LANE_GROUPS.findIndex((g) => g(path)) !== LANE_GROUPS.indexOf(inGroup)) continue;
      rows.push({ propertyPath: path, label: getPropertyLabel(path) });
    }
  }
  return rows;
}

export const getExpansionHeight = (rows: ReadonlyArray<ExpandedRow>): number => rows.length * KEYFRAME_LANE_HEIGHT_PX;

/** The rows of the track's expanded element with the most lanes (the first on ties); empty when none is open. */
export function getTrackExpandedRows(track: Pick<TimelineTrack, 'elements'>, expandedIds: ReadonlySet<string>): ExpandedRow[] {
  let best: ExpandedRow[] = [];
  for (const element of track.elements as ReadonlyArray<TimelineElement>) {
    if (!expandedIds.has(element.id)) continue;
    const rows = getExpandedRows(element.animations);
    if (rows.length > best.length) best = rows;
  }
  return best;
}

export const computeTrackExpansionHeight = (track: Pick<TimelineTrack, 'elements'>, expandedIds: ReadonlySet<string>): number =>
  expandedIds.size === 0 ? 0 : getExpansionHeight(getTrackExpandedRows(track, expandedIds));

/** Diamonds of an element: keyframes grouped by time, placed on the device grid, sorted by time. */
export function getKeyframeIndicators(args: {
  animations: ElementAnimations | undefined;
  trackId: string;
  elementId: string;
  displayedStart: number;
  zoom: number;
  elementLeft: number;
}): KeyframeIndicator[] {
  const { animations, trackId, elementId, displayedStart, zoom, elementLeft } = args;
  const byTime = new Map<number, SelectedKeyframeRef[]>();
  for (const key of getElementKeyframes(animations)) {
    const refs = byTime.get(key.time) ?? [];
    refs.push({ trackId, elementId, propertyPath: key.propertyPath, keyframeId: key.id });
    byTime.set(key.time, refs);
  }
  return [...byTime.entries()]
    .sort(([a], [b]) => a - b)
    .map(([time, keyframes]) => ({ time, offsetPx: timelineTimeToSnappedPixels(displayedStart + time, zoom) - elementLeft, keyframes }));
}

/** The identity under which a selection never holds a keyframe twice. */
export const keyframeIdentity = (k: SelectedKeyframeRef): string => `${k.trackId}:${k.elementId}:${k.propertyPath}:${k.keyframeId}`;

/** Keyframes of one element in lane order: by time, then by property path. */
export function getLaneOrderedKeyframes(args: { animations: ElementAnimations | undefined; trackId: string; elementId: string }): SelectedKeyframeRef[] {
  return getElementKeyframes(args.animations)
    .slice()
    .sort((a, b) => a.time - b.time || a.propertyPath.localeCompare(b.propertyPath))
    .map((k) => ({ trackId: args.trackId, elementId: args.elementId, propertyPath: k.propertyPath, keyframeId: k.id }));
}
