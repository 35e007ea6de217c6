// How an element's volume (dB, animatable) and mute flags become a linear gain, at a time or as
// automation points for playback ramps and waveform drawing.
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { resolveAnimationPathValueAtTime } from '@/model/animation/evaluate';
import { hasKeyframesForPath } from '@/model/animation/queries';
import type { TimelineElement } from './types';

export const VOLUME_DB_MIN = -60;
export const VOLUME_DB_MAX = 20;
export const DEFAULT_AUTOMATION_STEP_SECONDS = 1 / 60;

type GainElement = Pick<TimelineElement, 'params' | 'animations' | 'duration'>;

/** A non-finite level counts as 0 dB; others are held to −60..+20 dB. */
export function clampDb(db: number): number {
  if (!Number.isFinite(db)) return 0;
  return Math.min(VOLUME_DB_MAX, Math.max(VOLUME_DB_MIN, db));
}

export function dBToLinear(db: number): number {
  return 10 ** (clampDb(db) / 20);
}

/** The stored volume: the "volume" parameter when it is a number, else 0 dB. */
export function getElementVolume({ element }: { element: Pick<TimelineElement, 'params'> }): number {
  const volume = element.params.volume;
  return typeof volume === 'number' ? volume : 0;
}

export function isElementMuted({ element }: { element: Pick<TimelineElement, 'params'> }): boolean {
  return element.params.muted === true;
}

export function hasAnimatedVolume({ element }: { element: Pick<TimelineElement, 'animations'> }): boolean {
  return hasKeyframesForPath(element.animations, 'volume');
}

/** The volume in dB at a local time in seconds (keyframes first, the stored volume otherwise). */
function volumeDbAt(element: GainElement, localTime: number): number {
  const fallback = getElementVolume({ element });
  const ticks = Math.round(localTime * TICKS_PER_SECOND);
  const value = resolveAnimationPathValueAtTime(element.animations, 'volume', ticks, fallback);
  return typeof value === 'number' ? value : fallback;
}

/** Linear gain at a local time (seconds): 0 when the track or the element is muted. */
export function resolveEffectiveAudioGain({
  element,
  trackMuted = false,
  localTime,
}: {
  element: GainElement;
  trackMuted?: boolean;
  localTime: number;
}): number {
  if (trackMuted || isElementMuted({ element })) return 0;
  return dBToLinear(volumeDbAt(element, localTime));
}

/** `count` gains at the centres of equal slices of the element (track mute ignored). */
export function buildWaveformGainSamples({ element, count }: { element: GainElement; count: number }): number[] {
  const n = Math.max(0, Math.floor(count));
  const seconds = element.duration / TICKS_PER_SECOND;
  const gains: number[] = [];
  for (let i = 0; i < n; i += 1) gains.push(resolveEffectiveAudioGain({ element, localTime: ((i + 0.5) / n) * seconds }));
  return gains;
}

export interface AudioGainPoint {
  readonly localTime: number;
  readonly gain: number;
}

/** Gain points from `fromLocalTime` in fixed steps, ending with one point exactly at the end. */
export function buildAudioGainAutomation({
  element,
  trackMuted = false,
  fromLocalTime,
  toLocalTime,
  stepSeconds = DEFAULT_AUTOMATION_STEP_SECONDS,
}: {
  element: GainElement;
  trackMuted?: boolean;
  fromLocalTime: number;
  toLocalTime: number;
  stepSeconds?: number;
}): AudioGainPoint[] {
  const step = Number.isFinite(stepSeconds) && stepSeconds > 0 ? stepSeconds : DEFAULT_AUTOMATION_STEP_SECONDS;
  const start = Math.max(0, fromLocalTime);
  const end = Math.max(start, toLocalTime);
  const points: AudioGainPoint[] = [];
  for (let i = 0; start + i * step < end; i += 1) {
    const localTime = start + i * step;
    points.push({ localTime, gain: resolveEffectiveAudioGain({ element, trackMuted, localTime }) });
  }
  points.push({ localTime: end, gain: resolveEffectiveAudioGain({ element, trackMuted, localTime: end }) });
  return points;
}
