import { buildEmptyTrack, MAIN_TRACK_NAME } from './builders';
import { getTracksInDisplayOrder, getTrackTypeForElementType } from './queries';
import type {
  AudioTrack,
  ElementType,
  OverlayTrack,
  SceneTracks,
  TimelineElement,
  TimelineTrack,
  TrackType,
  VideoTrack,
} from './types';
import { deepFreeze } from '@/base/utils/freeze';
import { generateUUID } from '@/base/utils/uuid';
import type { MediaTime } from '@/base/wasm/media-time';

export { MAIN_TRACK_NAME };

export type PlacementSubject = { elementType: ElementType } | { trackType: TrackType };

export interface PlacementTimeSpan {
  readonly startTime: MediaTime;
  readonly duration: MediaTime;
  readonly excludeElementId?: string;
}

export type PlacementStrategy =
  | { readonly type: 'explicit'; readonly trackId: string }
  | { readonly type: 'firstAvailable' }
  | {
      readonly type: 'preferIndex';
      readonly trackIndex: number;
      readonly hoverDirection: 'above' | 'below';
      readonly verticalDragDirection?: 'up' | 'down' | null;
      readonly createNewTrackOnly?: boolean;
    }
  | { readonly type: 'aboveSource'; readonly sourceTrackIndex: number }
  | { readonly type: 'alwaysNew'; readonly position: 'highest' | 'default' };

export type PlacementResult =
  | {
      readonly kind: 'existingTrack';
      readonly trackId: string;
      readonly trackIndex: number;
      readonly trackType: TrackType;
      readonly adjustedStartTime?: MediaTime;
    }
  | {
      readonly kind: 'newTrack';
      readonly trackType: TrackType;
      readonly insertIndex: number;
      readonly insertPosition: 'above' | 'below' | null;
    };

/** Half-open spans conflict when they overlap; touching spans do not. */
export function spanConflicts(span: PlacementTimeSpan, element: Pick<TimelineElement, 'id' | 'startTime' | 'duration'>): boolean {
  if (span.excludeElementId !== undefined && element.id === span.excludeElementId) return false;
  return span.startTime < element.startTime + element.duration && span.startTime + span.duration > element.startTime;
}

/** Up to this many spans a track is checked element by element; beyond it through its sorted starts. */
const DIRECT_CHECK_SPANS = 8;

/**
 * Whether no span conflicts with any element of the track (the spans are not tested against each
 * other). A span conflicts with some element exactly when, among the elements starting before the
 * span's end, the latest end lies after the span's start: with the starts sorted and their ends'
 * running maximum, each span costs a binary search, so n spans on a track of m elements take
 * O((n + m) log m) instead of n × m tests. A span that excludes an element is checked directly.
 */
export function canPlaceTimeSpansOnTrack({
  track,
  timeSpans,
}: {
  track: TimelineTrack;
  timeSpans: ReadonlyArray<PlacementTimeSpan>;
}): boolean {
  const elements = track.elements as ReadonlyArray<TimelineElement>;
  const conflictsDirectly = (span: PlacementTimeSpan) => elements.some((element) => spanConflicts(span, element));
  if (timeSpans.length <= DIRECT_CHECK_SPANS || elements.length === 0) return !timeSpans.some(conflictsDirectly);
  const index = sortedSpanIndex(elements);
  return !timeSpans.some((span) => (span.excludeElementId === undefined ? index.conflicts(span) : conflictsDirectly(span)));
}

/**
 * The elements' starts in ascending order with the latest end among each prefix. Elements whose
 * start or end is not a number conflict with nothing (every comparison with NaN is false) and are
 * left out.
 */
function sortedSpanIndex(elements: ReadonlyArray<Pick<TimelineElement, 'startTime' | 'duration'>>): {
  conflicts(span: PlacementTimeSpan): boolean;
} {
  const spans: Array<[number, number]> = [];
  for (const { startTime, duration } of elements) {
    const end = startTime + duration;
    if (!Number.isNaN(startTime) && !Number.isNaN(end)) spans.push([startTime, end]);
  }
  spans.sort((a, b) => a[0] - b[0]);
  const starts = new Float64Array(spans.length);
  const latestEnd = new Float64Array(spans.length);
  let latest = -Infinity;
  spans.forEach(([start, end], i) => {
    starts[i] = start;
    latest = end > latest ? end : latest;
    latestEnd[i] = latest;
  });
  return {
    conflicts({ startTime, duration }) {
      const spanEnd = startTime + duration;
      // How many elements start before the span's end (none when that end is NaN).
      let lo = 0;
      let hi = starts.length;
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (starts[mid] < spanEnd) lo = mid + 1;
        else hi = mid;
      }
      return lo > 0 && latestEnd[lo - 1] > startTime;
    },
  };
}

export function getDefaultInsertIndexForTrack({ tracks, trackType }: { tracks: SceneTracks; trackType: TrackType }): number {
  const n = tracks.overlay.length;
  if (trackType === 'audio') return n + 1 + tracks.audio.length;
  if (trackType === 'effect') return 0;
  return n;
}

export function getHighestInsertIndexForTrack({ tracks, trackType }: { tracks: SceneTracks; trackType: TrackType }): number {
  return trackType === 'audio' ? tracks.overlay.length + 1 : 0;
}

export function getEarliestMainTrackElement({
  mainTrack,
  excludeElementId,
}: {
  mainTrack: VideoTrack;
  excludeElementId?: string;
}): TimelineElement | undefined {
  let earliest: TimelineElement | undefined;
  for (const element of mainTrack.elements) {
    if (element.id === excludeElementId) continue;
    if (!earliest || element.startTime < earliest.startTime) earliest = element;
  }
  return earliest;
}

/** The main track never begins with a gap: a start at or before its earliest element becomes 0. */
export function enforceMainTrackStart({
  tracks,
  targetTrackId,
  requestedStartTime,
  excludeElementId,
}: {
  tracks: SceneTracks;
  targetTrackId: string;
  requestedStartTime: MediaTime;
  excludeElementId?: string;
}): MediaTime {
  if (targetTrackId !== tracks.main.id) return requestedStartTime;
  const earliest = getEarliestMainTrackElement({ mainTrack: tracks.main, excludeElementId });
  if (!earliest) return 0;
  if (requestedStartTime <= earliest.startTime) return 0;
  return requestedStartTime;
}

function neededTrackType(subject: PlacementSubject): TrackType {
  return 'elementType' in subject ? getTrackTypeForElementType(subject.elementType) : subject.trackType;
}

function newTrackAt(trackType: TrackType, insertIndex: number, insertPosition: 'above' | 'below' | null): PlacementResult {
  return { kind: 'newTrack', trackType, insertIndex, insertPosition };
}

function preferredNewTrackPosition(
  tracks: SceneTracks,
  trackType: TrackType,
  trackIndex: number,
  direction: 'above' | 'below',
): { index: number; position: 'above' | 'below' } {
  const n = tracks.overlay.length;
  const a = tracks.audio.length;
  const p = Math.min(Math.max(trackIndex, 0), n + a);
  if (trackType === 'audio') {
    if (p <= n) return { index: n + 1, position: 'below' };
    return { index: direction === 'above' ? p : p + 1, position: direction };
  }
  const index = direction === 'above' ? p : p + 1;
  if (index > n) return { index: n, position: 'above' };
  return { index, position: direction };
}

export function resolveTrackPlacement(
  args: { tracks: SceneTracks; timeSpans: ReadonlyArray<PlacementTimeSpan>; strategy: PlacementStrategy } & PlacementSubject,
): PlacementResult | undefined {
  const { tracks, timeSpans, strategy } = args;
  const trackType = neededTrackType(args);
  const ordered = getTracksInDisplayOrder(tracks);
  const accepts = (track: TimelineTrack | undefined): track is TimelineTrack =>
    !!track && track.type === trackType && canPlaceTimeSpansOnTrack({ track, timeSpans });
  // Any placement on the main track follows the main-track start rule for the first span.
  const existing = (track: TimelineTrack, index: number): Extract<PlacementResult, { kind: 'existingTrack' }> => {
    const result = { kind: 'existingTrack' as const, trackId: track.id, trackIndex: index, trackType: track.type };
    const requested = timeSpans[0]?.startTime ?? 0;
    const adjusted = enforceMainTrackStart({
      tracks,
      targetTrackId: track.id,
      requestedStartTime: requested,
      excludeElementId: timeSpans[0]?.excludeElementId,
    });
    return adjusted !== requested ? { ...result, adjustedStartTime: adjusted } : result;
  };
  const firstAccepting = (): PlacementResult | undefined => {
    const index = ordered.findIndex((t) => accepts(t));
    return index >= 0 ? existing(ordered[index], index) : undefined;
  };
  const highest = () => newTrackAt(trackType, getHighestInsertIndexForTrack({ tracks, trackType }), null);

  switch (strategy.type) {
    case 'explicit': {
      const index = ordered.findIndex((t) => t.id === strategy.trackId);
      if (index < 0 || ordered[index].type !== trackType) return undefined;
      return existing(ordered[index], index);
    }
    case 'firstAvailable':
      return firstAccepting() ?? highest();
    case 'preferIndex': {
      const track = ordered[strategy.trackIndex];
      if (!strategy.createNewTrackOnly && accepts(track)) return existing(track, strategy.trackIndex);
      let direction = strategy.hoverDirection;
      if (track && track.type !== trackType && strategy.verticalDragDirection) {
        direction = strategy.verticalDragDirection === 'up' ? 'above' : 'below';
      }
      const { index, position } = preferredNewTrackPosition(tracks, trackType, strategy.trackIndex, direction);
      return newTrackAt(trackType, index, position);
    }
    case 'aboveSource': {
      const aboveIndex = strategy.sourceTrackIndex - 1;
      if (aboveIndex >= 0 && accepts(ordered[aboveIndex])) return existing(ordered[aboveIndex], aboveIndex);
      return firstAccepting() ?? highest();
    }
    case 'alwaysNew':
      return newTrackAt(
        trackType,
        strategy.position === 'highest'
          ? getHighestInsertIndexForTrack({ tracks, trackType })
          : getDefaultInsertIndexForTrack({ tracks, trackType }),
        null,
      );
  }
}

/** Inserts a track at a display index: audio into the audio section, everything else above the main track. */
export function insertTrackAtDisplayIndex(tracks: SceneTracks, track: TimelineTrack, index: number): SceneTracks {
  const n = tracks.overlay.length;
  const a = tracks.audio.length;
  if (track.type === 'audio') {
    const position = Math.min(Math.max(index - n - 1, 0), a);
    const audio = [...tracks.audio];
    audio.splice(position, 0, track as AudioTrack);
    return deepFreeze({ ...tracks, audio });
  }
  const position = Math.min(Math.max(index, 0), n);
  const overlay = [...tracks.overlay];
  overlay.splice(position, 0, track as OverlayTrack);
  return deepFreeze({ ...tracks, overlay });
}

/** The track with the elements added after its own. */
export function withElementsAppended(track: TimelineTrack, elements: ReadonlyArray<TimelineElement>): TimelineTrack {
  return { ...track, elements: [...track.elements, ...elements] } as TimelineTrack;
}

export function replaceTrack(tracks: SceneTracks, next: TimelineTrack): SceneTracks {
  if (tracks.main.id === next.id) return deepFreeze({ ...tracks, main: next as VideoTrack });
  if (tracks.overlay.some((t) => t.id === next.id)) {
    return deepFreeze({ ...tracks, overlay: tracks.overlay.map((t) => (t.id === next.id ? (next as OverlayTrack) : t)) });
  }
  return deepFreeze({ ...tracks, audio: tracks.audio.map((t) => (t.id === next.id ? (next as AudioTrack) : t)) });
}

export function applyPlacement({
  tracks,
  placementResult,
  elements,
  newTrackInsertIndexOverride,
}: {
  tracks: SceneTracks;
  placementResult: PlacementResult;
  elements: ReadonlyArray<TimelineElement>;
  newTrackInsertIndexOverride?: number;
}): { updatedTracks: SceneTracks; targetTrackId: string } | undefined {
  if (placementResult.kind === 'existingTrack') {
    const track = getTracksInDisplayOrder(tracks)[placementResult.trackIndex];
    if (!track) return undefined;
    return { updatedTracks: replaceTrack(tracks, withElementsAppended(track, elements)), targetTrackId: track.id };
  }
  const id = generateUUID();
  const track = withElementsAppended(buildEmptyTrack({ id, type: placementResult.trackType }), elements);
  const index = newTrackInsertIndexOverride ?? placementResult.insertIndex;
  return { updatedTracks: insertTrackAtDisplayIndex(tracks, track, index), targetTrackId: id };
}
