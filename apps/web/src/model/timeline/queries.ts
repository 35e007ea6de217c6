import { deepFreeze } from '@/base/utils/freeze';
import type { MediaTime } from '@/base/wasm/media-time';
import type {
  ElementRef,
  ElementType,
  SceneTracks,
  TimelineElement,
  TimelineTrack,
  TrackType,
} from './types';

/** Tracks in display order, top to bottom: overlay tracks, the main track, audio tracks. */
export function getTracksInDisplayOrder(tracks: SceneTracks): TimelineTrack[] {
  return [...tracks.overlay, tracks.main, ...tracks.audio];
}

/** Tracks in lookup order: the main track first, then overlay, then audio. */
function tracksInLookupOrder(tracks: SceneTracks): TimelineTrack[] {
  return [tracks.main, ...tracks.overlay, ...tracks.audio];
}

export function getTrackDisplayIndex(tracks: SceneTracks, trackId: string): number {
  return getTracksInDisplayOrder(tracks).findIndex((t) => t.id === trackId);
}

export function calculateTotalDuration({ tracks }: { tracks: SceneTracks }): MediaTime {
  let total = 0;
  for (const track of getTracksInDisplayOrder(tracks)) {
    for (const element of track.elements) total = Math.max(total, element.startTime + element.duration);
  }
  return total;
}

/** Elements strictly inside (start, end) at `time`, in display order of tracks. */
export function getElementsAtTime({ tracks, time }: { tracks: SceneTracks; time: MediaTime }): ElementRef[] {
  const refs: ElementRef[] = [];
  for (const track of getTracksInDisplayOrder(tracks)) {
    for (const element of track.elements) {
      if (element.startTime < time && time < element.startTime + element.duration) {
        refs.push({ trackId: track.id, elementId: element.id });
      }
    }
  }
  return refs;
}

/** Distinct font families of text elements and of text masks. */
export function getElementFontFamilies({ tracks }: { tracks: SceneTracks }): string[] {
  const families = new Set<string>();
  for (const track of getTracksInDisplayOrder(tracks)) {
    for (const element of track.elements) {
      if (element.type === 'text') {
        const family = element.params.fontFamily;
        families.add(typeof family === 'string' ? family : 'Arial');
      }
      if ('masks' in element && element.masks) {
        for (const mask of element.masks) {
          const family = mask.params.fontFamily;
          if (mask.type === 'text') families.add(typeof family === 'string' ? family : 'Arial');
        }
      }
    }
  }
  return [...families];
}

export function findTrackInSceneTracks({ tracks, trackId }: { tracks: SceneTracks; trackId: string }): TimelineTrack | undefined {
  return tracksInLookupOrder(tracks).find((t) => t.id === trackId);
}

export function findElementInSceneTracks({
  tracks,
  trackId,
  elementId,
}: {
  tracks: SceneTracks;
  trackId: string;
  elementId: string;
}): TimelineElement | undefined {
  const track = findTrackInSceneTracks({ tracks, trackId });
  return (track?.elements as ReadonlyArray<TimelineElement> | undefined)?.find((e) => e.id === elementId);
}

/** Replaces the track with that id (main first, then overlay, then audio); input unchanged on no match. */
export function updateTrackInSceneTracks({
  tracks,
  trackId,
  update,
}: {
  tracks: SceneTracks;
  trackId: string;
  update: (track: TimelineTrack) => TimelineTrack;
}): SceneTracks {
  if (tracks.main.id === trackId) {
    const main = update(tracks.main);
    if (main === tracks.main) return tracks;
    if (main.type !== 'video') throw new Error('The main track must stay a video track');
    return deepFreeze({ ...tracks, main });
  }
  const overlayIndex = tracks.overlay.findIndex((t) => t.id === trackId);
  if (overlayIndex >= 0) {
    const next = update(tracks.overlay[overlayIndex]);
    if (next === tracks.overlay[overlayIndex]) return tracks;
    if (next.type === 'audio') throw new Error('An overlay track cannot be an audio track');
    return deepFreeze({ ...tracks, overlay: tracks.overlay.map((t, i) => (i === overlayIndex ? next : t)) });
  }
  const audioIndex = tracks.audio.findIndex((t) => t.id === trackId);
  if (audioIndex >= 0) {
    const next = update(tracks.audio[audioIndex]);
    if (next === tracks.audio[audioIndex]) return tracks;
    if (next.type !== 'audio') throw new Error('An audio track must stay an audio track');
    return deepFreeze({ ...tracks, audio: tracks.audio.map((t, i) => (i === audioIndex ? next : t)) });
  }
  return tracks;
}

/**
 * Replaces one element found by id (on the given track, or on any track when `trackId` is absent),
 * optionally only when `predicate` holds. The input is returned unchanged when nothing matches.
 */
export function updateElementInSceneTracks({
  tracks,
  trackId,
  elementId,
  update,
  predicate,
}: {
  tracks: SceneTracks;
  trackId?: string;
  elementId: string;
  update: (element: TimelineElement) => TimelineElement;
  predicate?: (element: TimelineElement) => boolean;
}): SceneTracks {
  for (const track of tracksInLookupOrder(tracks)) {
    if (trackId !== undefined && track.id !== trackId) continue;
    const elements = track.elements as ReadonlyArray<TimelineElement>;
    const index = elements.findIndex((e) => e.id === elementId && (!predicate || predicate(e)));
    if (index < 0) continue;
    const next = update(elements[index]);
    if (next === elements[index]) return tracks;
    const validation = validateElementTrackCompatibility({ elementType: next.type, trackType: track.type });
    if (!validation.isValid) throw new Error(validation.errorMessage);
    return updateTrackInSceneTracks({
      tracks,
      trackId: track.id,
      update: (t) => ({ ...t, elements: elements.map((e, i) => (i === index ? next : e)) }) as TimelineTrack,
    });
  }
  return tracks;
}

const TRACK_TYPE_FOR_ELEMENT: Record<ElementType, TrackType> = {
  audio: 'audio',
  text: 'text',
  sticker: 'graphic',
  graphic: 'graphic',
  effect: 'effect',
  video: 'video',
  image: 'video',
};

export function getTrackTypeForElementType(elementType: ElementType): TrackType {
  return TRACK_TYPE_FOR_ELEMENT[elementType];
}

export function canElementGoOnTrack({ elementType, trackType }: { elementType: ElementType; trackType: TrackType }): boolean {
  return TRACK_TYPE_FOR_ELEMENT[elementType] === trackType;
}

export function validateElementTrackCompatibility({
  elementType,
  trackType,
}: {
  elementType: ElementType;
  trackType: TrackType;
}): { isValid: true } | { isValid: false; errorMessage: string } {
  if (canElementGoOnTrack({ elementType, trackType })) return { isValid: true };
  return { isValid: false, errorMessage: `${elementType} elements cannot be placed on ${trackType} tracks` };
}

/** Overlay and audio tracks exist only while they hold elements; the main track always stays. */
export function pruneEmptyTracks(tracks: SceneTracks): SceneTracks {
  const overlay = tracks.overlay.filter((t) => t.elements.length > 0);
  const audio = tracks.audio.filter((t) => t.elements.length > 0);
  if (overlay.length === tracks.overlay.length && audio.length === tracks.audio.length) return tracks;
  return deepFreeze({ ...tracks, overlay, audio });
}
