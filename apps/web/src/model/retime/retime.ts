import { clampAnimationsToDuration } from '@/model/animation/edit';
import { deepFreeze } from '@/base/utils/freeze';
import type { RetimableElement, RetimeConfig } from '@/model/timeline/types';
import { roundMediaTime, type MediaTime } from '@/base/wasm/media-time';

export const DEFAULT_RETIME_RATE = 1;
export const MIN_RETIME_RATE = 0.01;
export const MAX_RETIME_RATE = 5;
export const RETIME_RATE_TOLERANCE = 0.000001;
export const PITCH_SHIFTER_BUFFER_SIZE = 4096;

type MaybeRetime = RetimeConfig | undefined | null;

/** 1 for a rate that is not finite or not positive, else the rate limited to 0.01..5. */
export function clampRetimeRate(rate: number | undefined | null): number {
  if (typeof rate !== 'number' || !Number.isFinite(rate) || rate <= 0) return DEFAULT_RETIME_RATE;
  return Math.min(MAX_RETIME_RATE, Math.max(MIN_RETIME_RATE, rate));
}

export function canMaintainPitch(rate: number): boolean {
  return Number.isFinite(rate) && rate > 0;
}

export function shouldMaintainPitch(rate: number, maintainPitch: boolean | undefined): boolean {
  return maintainPitch === true && canMaintainPitch(rate);
}

const rateOf = (retime: MaybeRetime): number => clampRetimeRate(retime?.rate ?? DEFAULT_RETIME_RATE);

/** Source time (from the trimmed start) played at a clip time; any unit, both sides alike. */
export function getSourceTimeAtClipTime(clipTime: number, retime: MaybeRetime): number {
  return clipTime * rateOf(retime);
}

export function getClipTimeAtSourceTime(sourceTime: number, retime: MaybeRetime): number {
  return sourceTime / rateOf(retime);
}

/** A constant rate: the same at every clip time. */
export function getEffectiveRateAt(retime: MaybeRetime): number {
  return rateOf(retime);
}

export function getTimelineDurationForSourceSpan(span: number, retime: MaybeRetime): number {
  return span <= 0 ? 0 : span / rateOf(retime);
}

export function getSourceSpanAtClipTime(clipTime: number, retime: MaybeRetime): number {
  return Math.max(0, getSourceTimeAtClipTime(clipTime, retime));
}

/** A constant rate is unaffected by splits: both parts keep it. */
export function splitRetimeAtClipTime(
  retime: MaybeRetime,
  _splitTime: number,
): { left: RetimeConfig | undefined; right: RetimeConfig | undefined } {
  const copy = retime ? { ...retime } : undefined;
  return { left: copy, right: retime ? { ...retime } : undefined };
}

export function adjustRetimeForTrimChange(retime: MaybeRetime, _trim: number, _side: 'start' | 'end'): RetimeConfig | undefined {
  return retime ? { ...retime } : undefined;
}

export function buildConstantRetime(rate: number, maintainPitch = false): RetimeConfig {
  return { rate: clampRetimeRate(rate), maintainPitch };
}

/**
 * The timeline duration of an element after its retime changes: the visible source span played at
 * the new rate, in whole ticks. Without `sourceDuration` the source length is rebuilt from the trims
 * and the span the old duration covered at the old rate.
 */
export function getDurationForRetime({
  element,
  retime,
}: {
  element: Pick<RetimableElement, 'duration' | 'trimStart' | 'trimEnd' | 'sourceDuration' | 'retime'>;
  retime: MaybeRetime;
}): MediaTime {
  const sourceDuration =
    element.sourceDuration ?? element.trimStart + getSourceSpanAtClipTime(element.duration, element.retime) + element.trimEnd;
  const span = Math.max(0, sourceDuration - element.trimStart - element.trimEnd);
  return roundMediaTime({ time: span / rateOf(retime) });
}

/** The element with its retime replaced (none means rate 1), its duration following the rate. */
export function applyRetimeToElement<T extends RetimableElement>(element: T, retime: MaybeRetime): T {
  const next = retime ? { ...retime, rate: clampRetimeRate(retime.rate) } : undefined;
  const duration = getDurationForRetime({ element, retime: next });
  const { retime: _old, animations: _anim, ...rest } = element;
  const animations = duration === element.duration ? element.animations : clampAnimationsToDuration(element.animations, duration);
  return deepFreeze({
    ...rest,
    duration,
    ...(next ? { retime: next } : {}),
    ...(animations ? { animations } : {}),
  } as T);
}
