// Gain and opacity curves the agent's finishing moves write: clamping of agent numbers, key merging,
// fade automation and the ducking of music under speech. Times here are seconds from the element's
// start; `toChannel` turns a curve into a keyframe channel in ticks.
import type { ScalarAnimationKey, ScalarChannel } from '@/model/animation/types';
import type { AudioElement, TimelineElement } from '@/model/timeline/types';
import { generateUUID } from '@/base/utils/uuid';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { finiteNumber, isRecord } from './input';

export const SILENCE_DB = -60;
export const DUCK_RAMP_SECONDS = 0.2;

export interface CurveKey {
  time: number;
  value: number;
}

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/**
 * A gain the agent sent: absent (undefined or null) takes the default; anything else that is not a
 * finite number takes the lower bound, so a garbled gain is quiet rather than loud.
 */
export function clampGain(value: unknown, fallback: number, min: number, max: number): number {
  if (value === undefined || value === null) return clamp(fallback, min, max);
  const parsed = finiteNumber(value);
  return parsed === undefined ? min : clamp(parsed, min, max);
}

/** Drops keys that are not finite, rounds times to the millisecond (never below 0); the later key wins a tie. */
export function mergeKeys(keys: ReadonlyArray<CurveKey>): CurveKey[] {
  const byTime = new Map<number, number>();
  for (const key of keys) {
    if (!Number.isFinite(key.time) || !Number.isFinite(key.value)) continue;
    const time = Math.max(0, Math.round(key.time * 1000) / 1000);
    byTime.delete(time);
    byTime.set(time, key.value);
  }
  return [...byTime.entries()].map(([time, value]) => ({ time, value })).sort((a, b) => a.time - b.time);
}

/** The fade keys of an element of duration `d` at gain `gain`: empty when there is no fade. */
export function fadeKeys(gain: number, fadeIn: number, fadeOut: number, d: number): CurveKey[] {
  const keys: CurveKey[] = [];
  if (fadeIn > 0 && d > 0) keys.push({ time: 0, value: SILENCE_DB }, { time: Math.min(fadeIn, d), value: gain });
  if (fadeOut > 0 && d > 0) keys.push({ time: Math.max(0, d - fadeOut), value: gain }, { time: d, value: SILENCE_DB });
  return keys;
}

/** A keyframe channel from a curve: new key ids, linear segments, flat tangents. */
export function toChannel(keys: ReadonlyArray<CurveKey>): ScalarChannel {
  const out: ScalarAnimationKey[] = mergeKeys(keys).map((key) => ({
    id: generateUUID(),
    time: Math.round(key.time * TICKS_PER_SECOND),
    value: key.value,
    segmentToNext: 'linear',
    tangentMode: 'flat',
  }));
  return { keys: out };
}

export function withChannel<T extends TimelineElement>(element: T, path: string, keys: ReadonlyArray<CurveKey>): T {
  return { ...element, animations: { ...(element.animations ?? {}), [path]: toChannel(keys) } };
}

/** Sets the gain and, when the fades give keys, replaces the `volume` channel with them. */
export function applyFadeAutomation<T extends TimelineElement>(element: T, gain: number, fadeIn: number, fadeOut: number): T {
  const next = { ...element, params: { ...element.params, volume: gain } } as T;
  const keys = fadeKeys(gain, fadeIn, fadeOut, element.duration / TICKS_PER_SECOND);
  return keys.length > 0 ? withChannel(next, 'volume', keys) : next;
}

/** The element's stored `volume` keys in seconds: whole tick times and numeric values only. */
export function volumeKeysOf(element: Pick<TimelineElement, 'animations'>): CurveKey[] {
  const channel = element.animations?.volume;
  if (!isRecord(channel) || !Array.isArray(channel.keys)) return [];
  const keys: CurveKey[] = [];
  for (const key of channel.keys as unknown[]) {
    if (!isRecord(key) || !Number.isInteger(key.time) || typeof key.value !== 'number') continue;
    keys.push({ time: (key.time as number) / TICKS_PER_SECOND, value: key.value });
  }
  return keys;
}

/** Linear interpolation over sorted keys; held before the first and after the last key. */
export function valueAt(keys: ReadonlyArray<CurveKey>, time: number): number {
  if (keys.length === 0) return 0;
  if (time <= keys[0].time) return keys[0].value;
  const last = keys[keys.length - 1];
  if (time >= last.time) return last.value;
  for (let i = 1; i < keys.length; i += 1) {
    const right = keys[i];
    if (time > right.time) continue;
    const left = keys[i - 1];
    const span = right.time - left.time;
    if (span <= 0.001) return right.value;
    return left.value + ((right.value - left.value) * (time - left.time)) / span;
  }
  return last.value;
}

/** The lower of two curves at every key time of either and at every point where they cross. */
export function lowerEnvelope(base: ReadonlyArray<CurveKey>, envelope: ReadonlyArray<CurveKey>): CurveKey[] {
  const times = [...new Set([...base, ...envelope].map((k) => k.time).filter((t) => t >= 0))].sort((a, b) => a - b);
  const samples = [...times];
  const diff = (t: number) => valueAt(base, t) - valueAt(envelope, t);
  for (let i = 1; i < times.length; i += 1) {
    const [t0, t1] = [times[i - 1], times[i]];
    const [d0, d1] = [diff(t0), diff(t1)];
    if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {
      samples.push(Math.round((t0 + ((t1 - t0) * d0) / (d0 - d1)) * 1000) / 1000);
    }
  }
  return mergeKeys(samples.map((time) => ({ time, value: Math.min(valueAt(base, time), valueAt(envelope, time)) })));
}

export interface TimeRange {
  start: number;
  end: number;
}

/**
 * Speech ranges in time order, with those that overlap or leave less than a ramp up and down between
 * them joined: back-to-back clips are one stretch of speech, and the music stays down across them.
 */
export function joinSpeech(ranges: ReadonlyArray<TimeRange>): TimeRange[] {
  const sorted = [...ranges].filter((r) => r.end > r.start).sort((a, b) => a.start - b.start);
  const joined: TimeRange[] = [];
  for (const range of sorted) {
    const last = joined[joined.length - 1];
    if (last && range.start - last.end < 2 * DUCK_RAMP_SECONDS) last.end = Math.max(last.end, range.end);
    else joined.push({ ...range });
  }
  return joined;
}

/**
 * The new `volume` curve of a music element that starts at `s0` and lasts `d` seconds, ducked to
 * `level` under the speech ranges it overlaps; null when no range overlaps it.
 */
export function duckedVolumeKeys(element: AudioElement, speech: ReadonlyArray<TimeRange>, level: number): CurveKey[] | null {
  const s0 = element.startTime / TICKS_PER_SECOND;
  const d = element.duration / TICKS_PER_SECOND;
  const volume = element.params.volume;
  const base = typeof volume === 'number' && Number.isFinite(volume) ? volume : -18;
  const ducked = clamp(Math.min(level, base - 6), SILENCE_DB, base);
  const duckKeys: CurveKey[] = [];
  for (const range of joinSpeech(speech)) {
    if (range.end <= s0 || range.start >= s0 + d) continue;
    const u = clamp(range.start - s0, 0, d);
    const v = clamp(range.end - s0, 0, d);
    duckKeys.push({ time: Math.max(0, u - DUCK_RAMP_SECONDS), value: base }, { time: u, value: ducked }, { time: v, value: ducked });
    // Speech that runs to the music's end keeps it ducked there instead of ramping back across the range.
    if (v < d) duckKeys.push({ time: Math.min(d, v + DUCK_RAMP_SECONDS), value: base });
  }
  if (duckKeys.length === 0) return null;
  const stored = mergeKeys(volumeKeysOf(element));
  const baseCurve = stored.length > 0 ? stored : mergeKeys([{ time: 0, value: base }, { time: d, value: base }]);
  // The ducking keys come last so they win over the element's ends.
  const envelope = mergeKeys([{ time: 0, value: base }, { time: d, value: base }, ...duckKeys]);
  return lowerEnvelope(baseCurve, envelope);
}
