// Ripple: the time an edit frees on a track closes up behind it, and the time it adds pushes what
// follows on that track later by as much.
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { SceneTracks, TimelineElement, TimelineTrack } from '@/model/timeline/types';
import { replaceTrack } from '@/model/timeline/placement';
import type { MediaTime } from '@/base/wasm/media-time';

/**
 * Shift every element of a track that starts at or after `afterTime` earlier by `shiftAmount`;
 * a negative amount shifts them later (time an element grew into).
 */
export interface RippleAdjustment {
  readonly trackId: string;
  readonly afterTime: MediaTime;
  readonly shiftAmount: MediaTime;
}

type Interval = [number, number];

/** Where an element ends on its track. */
export const endOf = (e: TimelineElement): MediaTime => e.startTime + e.duration;

const spanOf = (e: TimelineElement): Interval => [e.startTime, endOf(e)];

function normalizeIntervals(intervals: ReadonlyArray<Interval>): Interval[] {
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

/**
 * Whether an element that stayed on its track grew at its end: same start, later end. (An element
 * that moved is placed by its move, which checks for room itself.)
 */
export function grewAtEnd(before: TimelineElement, after: TimelineElement): boolean {
  return after.startTime === before.startTime && after.startTime + after.duration > before.startTime + before.duration;
}

/**
 * Per track of the before set, compared by id with the same track after the edit:
 * - freed time: what an element vacated (its whole span when it left every track; [new end, old
 *   end) when its end moved earlier) and no element of the track occupies after the edit (a grown
 *   element counts with its old span, its growth being handled below). Elements after each freed
 *   interval move earlier by its length.
 * - grown time: [old end, new end) of each element that kept its start and ends later. Elements
 *   starting at or after the old end move later by the growth, as its shortening moved them earlier.
 * Because freed time is occupied by nothing, closing it never makes two elements overlap.
 */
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
    if (after === before) continue;
    const beforeElements = new Map((before.elements as ReadonlyArray<TimelineElement>).map((e) => [e.id, e]));
    const afterElements = new Map(((after?.elements ?? []) as ReadonlyArray<TimelineElement>).map((e) => [e.id, e]));
    const vacated: Interval[] = [];
    const grown: Interval[] = [];
    for (const element of before.elements as ReadonlyArray<TimelineElement>) {
      const [, oldEnd] = spanOf(element);
      const still = afterElements.get(element.id);
      if (still) {
        const [, newEnd] = spanOf(still);
        if (newEnd < oldEnd) vacated.push([newEnd, oldEnd]);
        else if (grewAtEnd(element, still)) grown.push([oldEnd, newEnd]);
      } else if (!everywhereAfter.has(element.id)) {
        vacated.push(spanOf(element));
      }
    }
    const occupied = [...afterElements.values()].map((e) => {
      const old = beforeElements.get(e.id);
      return old && grewAtEnd(old, e) ? spanOf(old) : spanOf(e);
    });
    for (const [s, e] of subtract(normalizeIntervals(vacated), normalizeIntervals(occupied))) {
      if (e - s > 0) adjustments.push({ trackId: before.id, afterTime: e, shiftAmount: e - s });
    }
    for (const [s, e] of normalizeIntervals(grown)) adjustments.push({ trackId: before.id, afterTime: s, shiftAmount: s - e });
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

/** Per track, the adjustments from the latest `afterTime` to the earliest; other tracks stay as they are. */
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
