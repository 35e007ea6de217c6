// What a person's edit leaves on its tracks: rippled when ripple editing is on, and in either mode
// no element grown by the edit lies over a neighbour it did not overlap before.
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { replaceTrack, spanConflicts } from '@/model/timeline/placement';
import { cutElementEnd, cutElementStart } from '@/model/timeline/split';
import type { SceneTracks, TimelineElement, TimelineTrack } from '@/model/timeline/types';
import { applyRippleAdjustments, computeRippleAdjustments, endOf, grewAtEnd } from './ripple';

/** An element that kept its end and starts earlier (its left edge pulled out). */
function grewAtStart(before: TimelineElement, after: TimelineElement): boolean {
  return endOf(after) === endOf(before) && after.startTime < before.startTime;
}

/**
 * Cuts every element of the track that grew at one edge back to the nearest element it now runs
 * into and did not overlap before, as a split there would cut it (the source it no longer shows
 * goes into its trim, so a later lengthening can bring it back). Elements that overlapped before,
 * such as cues stacked on purpose, are not neighbours here.
 */
function cutGrowthAtNeighbours(before: TimelineTrack, after: TimelineTrack): TimelineTrack {
  const previous = new Map((before.elements as ReadonlyArray<TimelineElement>).map((e) => [e.id, e]));
  const elements = [...(after.elements as ReadonlyArray<TimelineElement>)];
  let changed = false;
  for (let i = 0; i < elements.length; i++) {
    const element = elements[i];
    const old = previous.get(element.id);
    if (!old) continue;
    const atEnd = grewAtEnd(old, element);
    if (!atEnd && !grewAtStart(old, element)) continue;
    const runInto = elements.filter((other) => {
      if (other.id === element.id || !spanConflicts(element, other)) return false;
      const otherBefore = previous.get(other.id);
      return !(otherBefore && spanConflicts(old, otherBefore));
    });
    let next = element;
    if (atEnd) {
      const ahead = runInto.filter((o) => o.startTime > element.startTime).map((o) => o.startTime);
      if (ahead.length > 0) next = cutElementEnd(element, Math.min(...ahead));
    } else {
      const behind = runInto.filter((o) => endOf(o) < endOf(element)).map(endOf);
      if (behind.length > 0) next = cutElementStart(element, Math.max(...behind));
    }
    if (next === element) continue;
    elements[i] = next;
    changed = true;
  }
  if (!changed) return after;
  return { ...after, elements } as TimelineTrack;
}

/**
 * The tracks a person's edit leaves, from the tracks before it and the tracks it computed. With
 * `ripple`, freed time closes and grown time pushes what follows on the track (see
 * `computeRippleAdjustments`). Then, with ripple on or off, an element the edit lengthened stops at
 * the next element it would newly overlap, so nothing else moves without ripple. Elements the edit
 * placed (inserted, pasted, moved) are left where it put them.
 */
export function settleEditedTracks({
  beforeTracks,
  afterTracks,
  ripple,
}: {
  beforeTracks: SceneTracks;
  afterTracks: SceneTracks;
  ripple: boolean;
}): SceneTracks {
  let tracks = afterTracks;
  if (ripple) {
    const adjustments = computeRippleAdjustments({ beforeTracks, afterTracks });
    if (adjustments.length > 0) tracks = applyRippleAdjustments({ tracks, adjustments });
  }
  const beforeById = new Map(getTracksInDisplayOrder(beforeTracks).map((t) => [t.id, t]));
  for (const track of getTracksInDisplayOrder(tracks)) {
    const before = beforeById.get(track.id);
    if (!before || before === track) continue;
    const cut = cutGrowthAtNeighbours(before, track);
    if (cut !== track) tracks = replaceTrack(tracks, cut);
  }
  return tracks;
}
