// The ranges agent input must keep before a bridge method changes anything: frame rates an export
// can render in reasonable time, canvas sides an H.264 encoder accepts, and timeline times a
// project can hold. Each check throws an error naming the field, the value and the allowed range.
import { MAX_CANVAS_SIDE, MIN_CANVAS_SIDE, isCanvasSide } from '@/model/project/canvas-size';
import { ZentuAiInputError, finiteNumber, isRecord } from './input';

export const MIN_FRAME_RATE = 1;
export const MAX_FRAME_RATE = 120;
/** 24 hours, the longest time a clip, caption or music may start at or last. */
export const MAX_TIMELINE_SECONDS = 86400;

/** The clip members that are times in seconds. */
export const CLIP_TIME_KEYS = ['start', 'timelineStart', 'duration', 'sourceStart', 'sourceEnd'] as const;

function shown(value: unknown): string {
  if (typeof value === 'string') return JSON.stringify(value);
  if (typeof value === 'number' || typeof value === 'boolean' || value === null) return String(value);
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/** Refuses a frame rate (frames per second) outside 1 to 120. */
export function checkFrameRate(field: string, rate: number, given: unknown = rate): void {
  if (!Number.isFinite(rate) || rate < MIN_FRAME_RATE || rate > MAX_FRAME_RATE) {
    throw new ZentuAiInputError(`${field} must be a frame rate from ${MIN_FRAME_RATE} to ${MAX_FRAME_RATE} frames per second (got ${shown(given)})`);
  }
}

/**
 * A time in seconds as given: absent (undefined or null) stays absent; anything else must read as a
 * finite number of at most 24 hours.
 */
export function checkTimelineSeconds(field: string, value: unknown): number | undefined {
  if (value === undefined || value === null) return undefined;
  const seconds = finiteNumber(value);
  if (seconds === undefined || seconds > MAX_TIMELINE_SECONDS) {
    throw new ZentuAiInputError(`${field} must be a finite number of seconds, at most ${MAX_TIMELINE_SECONDS} (24 h) (got ${shown(value)})`);
  }
  return seconds;
}

/** Checks every time member of each clip of a list; `at` names the list, e.g. "timeline.main". */
export function checkClipTimes(at: string, clips: unknown): void {
  if (!Array.isArray(clips)) return;
  clips.forEach((clip: unknown, index: number) => {
    if (!isRecord(clip)) return;
    for (const key of CLIP_TIME_KEYS) checkTimelineSeconds(`${at}[${index}].${key}`, clip[key]);
  });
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

/** The checks a timeline write needs before anything changes: canvas size and every clip's times. */
export function checkTimelineInput(input: Record<string, unknown>): { width: number; height: number } | undefined {
  const canvas = checkCanvasSize('canvasSize', input.canvasSize);
  const timeline = isRecord(input.timeline) ? input.timeline : {};
  checkClipTimes('timeline.main', timeline.main);
  checkClipTimes('timeline.audio', timeline.audio);
  return canvas;
}
