// The ranges agent input must keep before a bridge method changes anything: frame rates an export
// can render in reasonable time, canvas sides an H.264 encoder accepts, timeline and caption times
// a project can hold, gains the editor's own volume control allows, crossfade lengths, and how many
// items a list may hold and how many captions or clips may overlap (the bounds are the method
// table's, see list-bounds), and the project names agents give. Each check throws an error naming
// the field, the value and the allowed range.
import { MAX_CANVAS_SIDE, MIN_CANVAS_SIDE, isCanvasSide } from '@/model/project/canvas-size';
import { codePointText, projectNameProblem } from '@/model/project/project-name';
import { VOLUME_DB_MAX, VOLUME_DB_MIN } from '@/model/timeline/audio-state';
import type { SceneTracks } from '@/model/timeline/types';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { ZentuAiInputError, finiteNumber, isRecord, shown } from './input';
import { MAX_PROJECT_NAME, MAX_STACKED_CAPTIONS, MAX_STACKED_CLIPS, checkListLength, checkStacking, listBound, type Span } from './list-bounds';
import { checkSourceOrder } from './source-range';

export const MIN_FRAME_RATE = 1;
export const MAX_FRAME_RATE = 120;
/** 24 hours, the longest time a clip, caption or music may start at or last. */
export const MAX_TIMELINE_SECONDS = 86400;
/** The crossfade lengths a transition can take at all; a fade is further held to half of each clip it joins. */
export const MIN_CROSSFADE_SECONDS = 0.05;
export const MAX_CROSSFADE_SECONDS = 2;

/** The clip members that are times in seconds. */
export const CLIP_TIME_KEYS = ['start', 'timelineStart', 'duration', 'sourceStart', 'sourceEnd'] as const;

/** Refuses a frame rate (frames per second) outside 1 to 120. */
export function checkFrameRate(field: string, rate: number, given: unknown = rate): void {
  if (!Number.isFinite(rate) || rate < MIN_FRAME_RATE || rate > MAX_FRAME_RATE) {
    throw new ZentuAiInputError(`${field} must be a frame rate from ${MIN_FRAME_RATE} to ${MAX_FRAME_RATE} frames per second (got ${shown(given)})`);
  }
}

/**
 * A time in seconds as given: absent (undefined or null) stays absent; anything else must read as a
 * finite number from 0 to 24 hours.
 */
export function checkTimelineSeconds(field: string, value: unknown): number | undefined {
  if (value === undefined || value === null) return undefined;
  const seconds = finiteNumber(value);
  if (seconds === undefined || seconds > MAX_TIMELINE_SECONDS) {
    throw new ZentuAiInputError(`${field} must be a finite number of seconds, at most ${MAX_TIMELINE_SECONDS} (24 h) (got ${shown(value)})`);
  }
  if (seconds < 0) throw new ZentuAiInputError(`${field} must be a number of seconds from 0 to ${MAX_TIMELINE_SECONDS} (24 h) (got ${shown(value)})`);
  return seconds;
}

/**
 * A gain in dB as given: absent (undefined or null) stays absent; a number must lie within the
 * editor's volume range, -60 to +20 dB. A value that is no number at all is refused as well unless
 * `notANumber` is "keep" (methods whose own rule gives such a gain a default).
 */
export function checkGainDb(field: string, value: unknown, notANumber: 'refuse' | 'keep' = 'refuse'): number | undefined {
  if (value === undefined || value === null) return undefined;
  const db = finiteNumber(value);
  if (db === undefined && notANumber === 'keep') return undefined;
  if (db === undefined || db < VOLUME_DB_MIN || db > VOLUME_DB_MAX) {
    throw new ZentuAiInputError(`${field} must be a gain in dB from ${VOLUME_DB_MIN} to ${VOLUME_DB_MAX} (got ${shown(value)})`);
  }
  return db;
}

/** A fade length in seconds as given: absent (undefined or null) stays absent; anything else must read as 0 to 24 hours. */
export function checkFadeSeconds(field: string, value: unknown): number | undefined {
  if (value === undefined || value === null) return undefined;
  const seconds = finiteNumber(value);
  if (seconds === undefined || seconds < 0 || seconds > MAX_TIMELINE_SECONDS) {
    throw new ZentuAiInputError(`${field} must be a fade length from 0 to ${MAX_TIMELINE_SECONDS} seconds (24 h) (got ${shown(value)})`);
  }
  return seconds;
}

/** A crossfade length in seconds as given: absent stays absent; anything else must read as 0.05 to 2. */
export function checkCrossfadeSeconds(field: string, value: unknown): number | undefined {
  if (value === undefined || value === null) return undefined;
  const seconds = finiteNumber(value);
  if (seconds === undefined || seconds < MIN_CROSSFADE_SECONDS || seconds > MAX_CROSSFADE_SECONDS) {
    throw new ZentuAiInputError(
      `${field} must be a crossfade length from ${MIN_CROSSFADE_SECONDS} to ${MAX_CROSSFADE_SECONDS} seconds (got ${shown(value)})`,
    );
  }
  return seconds;
}

/**
 * Where a list of caption cues leaves the 24-hour bound: the text naming the first cue whose start
 * or length does (`cue` names a cue by its index, e.g. "srtText cue 3"), else undefined.
 */
export function cueTimesProblem(cues: ReadonlyArray<{ startTime: number; duration: number }>, cue: (index: number) => string): string | undefined {
  for (let index = 0; index < cues.length; index += 1) {
    for (const key of ['startTime', 'duration'] as const) {
      try {
        checkTimelineSeconds(`${cue(index)} ${key}`, cues[index][key]);
      } catch (error) {
        return (error as Error).message;
      }
    }
  }
  return undefined;
}

/** Refuses caption cues that start or last beyond 24 hours; see cueTimesProblem. */
export function checkCueTimes(cues: ReadonlyArray<{ startTime: number; duration: number }>, cue: (index: number) => string): void {
  const problem = cueTimesProblem(cues, cue);
  if (problem !== undefined) throw new ZentuAiInputError(problem);
}

/**
 * Refuses the captions of one call (given ones and the cues of a subtitle text, which all go on one
 * track) when there are more than the captions bound or more than MAX_STACKED_CAPTIONS overlap at
 * one moment, counting the captions already on the timeline (`existing`, see existingCaptionSpans);
 * `field` names them as the caller sent them, e.g. "importSrt srtText".
 */
export function checkCaptionCues(field: string, cues: ReadonlyArray<{ startTime: number; duration: number }>, existing: ReadonlyArray<Span> = []): void {
  checkListLength(field, cues.length, listBound('captions'), 'cues');
  checkStacking(field, cues.map((cue) => ({ start: cue.startTime, length: cue.duration })), MAX_STACKED_CAPTIONS, 'cues', existing);
}

/** In seconds, the spans of `elements` (ticks), for the stacking bound. */
export function elementSpans(elements: ReadonlyArray<{ startTime: number; duration: number }>): Span[] {
  return elements.map((e) => ({ start: e.startTime / TICKS_PER_SECOND, length: e.duration / TICKS_PER_SECOND }));
}

/** The captions a new caption track is drawn with: every element of the overlay's text tracks. */
export function existingCaptionSpans(tracks: SceneTracks): Span[] {
  return tracks.overlay.flatMap((track) => (track.type === 'text' ? elementSpans(track.elements) : []));
}

/**
 * Refuses a project name an agent gives that no project may take: longer than MAX_PROJECT_NAME
 * characters, or holding a control character; `field` names it, e.g. "createProject name".
 */
export function checkProjectName(field: string, name: string): void {
  const problem = projectNameProblem(name);
  if (problem?.kind === 'too_long') {
    throw new ZentuAiInputError(`${field} must hold at most ${MAX_PROJECT_NAME} characters (got ${problem.length})`);
  }
  if (problem?.kind === 'control_character') {
    throw new ZentuAiInputError(
      `${field} must hold no control character (got ${codePointText(problem.codePoint)} at character ${problem.index + 1})`,
    );
  }
}

/** Where an agent's clip asks to start on the timeline, in seconds: `timelineStart`, else `start`, else 0. */
export function clipStart(clip: Record<string, unknown>): number {
  return finiteNumber(clip.timelineStart) ?? finiteNumber(clip.start) ?? 0;
}

/**
 * The timeline span a clip gives by itself (its start, and a duration or a source range), or
 * undefined when only its media's length would tell.
 */
function ownClipSpan(clip: Record<string, unknown>): { start: number; length: number } | undefined {
  const start = clipStart(clip);
  const duration = finiteNumber(clip.duration);
  if (duration !== undefined) return { start, length: duration };
  const sourceEnd = finiteNumber(clip.sourceEnd);
  if (sourceEnd === undefined) return undefined;
  return { start, length: sourceEnd - Math.max(0, finiteNumber(clip.sourceStart) ?? 0) };
}

/**
 * Checks each clip of a list: a list when given, every clip an object naming its media, every time
 * member within 24 hours, a source range that ends after it starts (where no `duration` overrides
 * its end), and every gain within the volume range; `at` names the list, e.g. "timeline.main". Where a source range starts is checked
 * against its medium once the medium is known (placeClips).
 */
export function checkClips(at: string, clips: unknown): void {
  if (clips === undefined || clips === null) return;
  if (!Array.isArray(clips)) throw new ZentuAiInputError(`${at} must be a list of clips (got ${shown(clips)})`);
  checkListLength(at, clips.length, listBound(at.slice(at.lastIndexOf('.') + 1)), 'clips');
  const spans: Array<{ start: number; length: number }> = [];
  clips.forEach((clip: unknown, index: number) => {
    if (!isRecord(clip)) throw new ZentuAiInputError(`${at}[${index}] must be a clip object (got ${shown(clip)})`);
    if (typeof clip.mediaId !== 'string' || clip.mediaId === '') {
      throw new ZentuAiInputError(`${at}[${index}].mediaId must name a media of the project (got ${shown(clip.mediaId)})`);
    }
    for (const key of CLIP_TIME_KEYS) checkTimelineSeconds(`${at}[${index}].${key}`, clip[key]);
    // A clip's `duration` wins over its `sourceEnd`, which then places nothing.
    if (finiteNumber(clip.duration) === undefined) checkSourceOrder(`${at}[${index}]`, clip);
    for (const key of ['volumeDb', 'volume'] as const) checkGainDb(`${at}[${index}].${key}`, clip[key]);
    const span = ownClipSpan(clip);
    if (span) spans.push(span);
  });
  // Clips whose length only their media tell are counted once placed (placeClips).
  checkStacking(at, spans, MAX_STACKED_CLIPS, 'clips');
}

/**
 * A canvas size as given: absent stays absent; a record needs both sides as even whole numbers from
 * 2 to 8192 (H.264 in 4:2:0 cannot encode an odd side).
 */
export function checkCanvasSize(field: string, value: unknown): { width: number; height: number } | undefined {
  if (value === undefined || value === null) return undefined;
  if (!isRecord(value)) throw new ZentuAiInputError(`${field} must be an object with width and height`);
  const side = (key: 'width' | 'height') => {
    const raw = value[key];
    const n = finiteNumber(raw);
    if (n === undefined || !isCanvasSide(n)) {
      throw new ZentuAiInputError(`${field}.${key} must be an even whole number of pixels from ${MIN_CANVAS_SIDE} to ${MAX_CANVAS_SIDE} (got ${shown(raw)})`);
    }
    return n;
  };
  return { width: side('width'), height: side('height') };
}

/**
 * The checks a timeline write needs before anything changes: canvas size, the timeline an object of
 * clip lists, and every clip's times and gains.
 */
export function checkTimelineInput(input: Record<string, unknown>): { width: number; height: number } | undefined {
  const canvas = checkCanvasSize('canvasSize', input.canvasSize);
  const given = input.timeline;
  if (given !== undefined && given !== null && !isRecord(given)) {
    throw new ZentuAiInputError(`timeline must be an object with main and audio clip lists (got ${shown(given)})`);
  }
  const timeline = isRecord(given) ? given : {};
  checkClips('timeline.main', timeline.main);
  checkClips('timeline.audio', timeline.audio);
  return canvas;
}
