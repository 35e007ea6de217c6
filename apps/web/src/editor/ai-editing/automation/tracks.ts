// Small track-set helpers shared by the agent's timeline methods.
import type { SceneTracks, TimelineElement } from '@/model/timeline/types';

function sortByStart<T extends { startTime: number }>(elements: ReadonlyArray<T>): T[] {
  return [...elements].sort((a, b) => a.startTime - b.startTime);
}

/** Every track's elements ordered by start. */
export function sortTracks(tracks: SceneTracks): SceneTracks {
  return {
    main: { ...tracks.main, elements: sortByStart(tracks.main.elements) },
    overlay: tracks.overlay.map((track) => ({ ...track, elements: sortByStart(track.elements as ReadonlyArray<TimelineElement>) }) as typeof track),
    audio: tracks.audio.map((track) => ({ ...track, elements: sortByStart(track.elements) })),
  };
}

/** The tracks with some elements replaced by id, wherever they sit. */
export function replaceElements(tracks: SceneTracks, changed: ReadonlyMap<string, TimelineElement>): SceneTracks {
  if (changed.size === 0) return tracks;
  const swap = <T extends { elements: ReadonlyArray<TimelineElement> }>(track: T): T =>
    track.elements.some((e) => changed.has(e.id))
      ? ({ ...track, elements: track.elements.map((e) => changed.get(e.id) ?? e) } as T)
      : track;
  return { main: swap(tracks.main), overlay: tracks.overlay.map(swap), audio: tracks.audio.map(swap) };
}
