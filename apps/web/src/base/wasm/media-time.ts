/**
 * The page's time layer: guarded helpers over the compiled module's time operations.
 * Every time in the editor is an integer count of ticks (120000 per second).
 */
import {
  getMediaTimeModule,
  type FrameRate,
  type MediaTime,
  type MediaTimeModule,
  type TimeCodeFormat,
} from './vistrel-module';
import { TICKS_PER_SECOND } from './time-base';

export type { FrameRate, MediaTime, MediaTimeModule, TimeCodeFormat };
export { DEFAULT_TIME_CODE_FORMAT, TIME_CODE_FORMATS, getMediaTimeModule, loadVistrelModule } from './vistrel-module';

export { TICKS_PER_SECOND, ticksPerFrame } from './time-base';
export const ZERO_MEDIA_TIME: MediaTime = 0;

function requireInteger(context: string, value: unknown): MediaTime {
  if (typeof value !== 'number' || !Number.isInteger(value)) {
    throw new Error(`${context}: expected an integer tick count, got ${String(value)}`);
  }
  // Never hand out negative zero.
  return value === 0 ? 0 : value;
}

export function mediaTime({ ticks }: { ticks: number }): MediaTime {
  return requireInteger('mediaTime()', ticks);
}

/** Rounds half away from zero (-1.5 -> -2, 1.5 -> 2, -0.4 -> 0), never negative zero. */
export function roundMediaTime({ time }: { time: number }): MediaTime {
  const rounded = Math.sign(time) * Math.round(Math.abs(time));
  return requireInteger('roundMediaTime()', rounded);
}

export function mediaTimeFromSeconds({ seconds }: { seconds: number }): MediaTime {
  const ticks = getMediaTimeModule().mediaTimeFromSeconds({ seconds });
  if (ticks === undefined) {
    throw new Error(`mediaTimeFromSeconds(): cannot convert ${String(seconds)} seconds to ticks`);
  }
  return requireInteger('mediaTimeFromSeconds()', ticks);
}

export function mediaTimeToSeconds({ time }: { time: MediaTime }): number {
  return time / TICKS_PER_SECOND;
}

export function addMediaTime({ a, b }: { a: MediaTime; b: MediaTime }): MediaTime {
  return requireInteger('addMediaTime()', a + b);
}

export function subMediaTime({ a, b }: { a: MediaTime; b: MediaTime }): MediaTime {
  return requireInteger('subMediaTime()', a - b);
}

export function maxMediaTime({ a, b }: { a: MediaTime; b: MediaTime }): MediaTime {
  return a >= b ? a : b;
}

export function minMediaTime({ a, b }: { a: MediaTime; b: MediaTime }): MediaTime {
  return a <= b ? a : b;
}

export function clampMediaTime({ time, min, max }: { time: MediaTime; min: MediaTime; max: MediaTime }): MediaTime {
  if (time < min) return min;
  if (time > max) return max;
  return time;
}

/** The nearest frame boundary, or `time` unchanged when the rate gives no frame arithmetic. */
export function roundFrameTime({ time, fps }: { time: MediaTime; fps: FrameRate }): MediaTime {
  return getMediaTimeModule().roundToFrame({ time, rate: fps }) ?? time;
}

export function roundFrameTicks({ ticks, fps }: { ticks: number; fps: FrameRate }): number {
  return getMediaTimeModule().roundToFrame({ time: ticks, rate: fps }) ?? ticks;
}

export function snapSeekMediaTime({
  time,
  duration,
  fps,
}: {
  time: MediaTime;
  duration: MediaTime;
  fps: FrameRate;
}): MediaTime {
  return getMediaTimeModule().snappedSeekTime({ time, duration, rate: fps }) ?? time;
}

export function lastFrameMediaTime({ duration, fps }: { duration: MediaTime; fps: FrameRate }): MediaTime {
  return getMediaTimeModule().lastFrameTime({ duration, rate: fps }) ?? duration;
}

export function parseMediaTimecode({
  timeCode,
  format,
  fps,
}: {
  timeCode: string;
  format?: TimeCodeFormat;
  fps?: FrameRate;
}): MediaTime | null {
  return getMediaTimeModule().parseTimecode({ timeCode, format, rate: fps }) ?? null;
}

/** Timecode text of a time, or undefined (for example "HH:MM:SS:FF" without a usable rate). */
export function formatMediaTimecode({
  time,
  format,
  fps,
}: {
  time: MediaTime;
  format?: TimeCodeFormat;
  fps?: FrameRate;
}): string | undefined {
  return getMediaTimeModule().formatTimecode({ time, format, rate: fps });
}
