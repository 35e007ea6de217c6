import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { SceneTracks, TimelineElement, TimelineTrack } from '@/model/timeline/types';
import { replaceTrack } from '@/model/timeline/placement';
import type { MediaTime } from '@/base/wasm/media-time';

/** Shift every element of a track that starts at or after `afterTime` earlier by `shiftAmount`. */
export interface RippleAdjustment {
  readonly trackId: string;
  readonly afterTime: MediaTime;
  readonly shiftAmount: MediaTime;
}

type Interval = [number, number];

function normalize(intervals: Interval[]): Interval[] {
  const sorted = intervals.filter(([s, e]) => e > s).sort((x, y) => x[0] - y[0]);
  const merged: Interval[] = [];
  for (const [s, e] of sorted) {
    const last = merged[merged.length - 1];
    if (last && s <= last[1]) last[1] = Math.max(last[1], e);
    else merged.push([s, e]);
  }
  return merged;
}

function subtract(from: Interval[], remove: Interval[]): Interval[] {
  let result = from;
  for (const [rs, re] of remove) {
    const next: Interval[] = [];
    for (const [s, e] of result) {
      if (re <= s || rs >= e) {
        next.push([s, e]);
        continue;
      }
      if (rs > s) next.push([s, rs]);
      if (re < e) next.push([re, e]);
    }
    result = next;
  }
  return result;
}

export function computeRippleAdjustments({
  beforeTracks,
  afterTracks,
}: {
  beforeTracks: SceneTracks;
  afterTracks: SceneTracks;
}): RippleAdjustment[] {
  const afterOrdered = getTracksInDisplayOrder(afterTracks);
  const afterById = new Map(afterOrdered.map((t) => [t.id, t]));
  const everywhereAfter = new Set<string>();
  for (const track of afterOrdered) for (const element of track.elements) everywhereAfter.add(element.id);

  const adjustments: RippleAdjustment[] = [];
  for (const before of getTracksInDisplayOrder(beforeTracks)) {
    const after = afterById.get(before.id);
    const afterElements = new Map(((after?.elements ?? []) as ReadonlyArray<TimelineElement>).map((e) => [e.id, e]));
    const beforeIds = new Set(before.elements.map((e) => e.id));
    const vacated: Interval[] = [];
    for (const element of before.elements as ReadonlyArray<TimelineElement>) {
      const oldEnd = element.startTime + element.duration;
      const still = afterElements.get(element.id);
      if (still) {
        const newEnd = still.startTime + still.duration;
        if (newEnd < oldEnd) vacated.push([newEnd, oldEnd]);
      } else if (!everywhereAfter.has(element.id)) {
        vacated.push([element.startTime, oldEnd]);
      }
    }
    const joined: Interval[] = [];
    for (const element of afterElements.values()) {
      if (!beforeIds.has(element.id)) joined.push([element.startTime, element.startTime + element.duration]);
    }
    for (const [s, e] of subtract(normalize(vacated), normalize(joined))) {
      if (e - s > 0) adjustments.push({ trackId: before.id, afterTime: e, shiftAmount: e - s });
    }
  }
  return adjustments;
}

export function rippleShiftElements<T extends TimelineElement>({
  elements,
  afterTime,
  shiftAmount,
}: {
  elements: ReadonlyArray<T>;
  afterTime: MediaTime;
  shiftAmount: MediaTime;
}): T[] {
  return elements.map((e) => (e.startTime >= afterTime ? { ...e, startTime: e.startTime - shiftAmount } : e));
}

export function applyRippleAdjustments({
  tracks,
  adjustments,
}: {
  tracks: SceneTracks;
  adjustments: ReadonlyArray<RippleAdjustment>;
}): SceneTracks {
  let result = tracks;
  for (const track of getTracksInDisplayOrder(tracks)) {
    const own = adjustments.filter((a) => a.trackId === track.id).sort((x, y) => y.afterTime - x.afterTime);
    if (own.length === 0) continue;
    let elements = track.elements as ReadonlyArray<TimelineElement>;
    for (const adjustment of own) elements = rippleShiftElements({ elements, ...adjustment });
    result = replaceTrack(result, { ...track, elements } as TimelineTrack);
  }
  return result;
}
