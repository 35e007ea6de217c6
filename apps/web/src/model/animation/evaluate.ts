import { composeColor, decomposeColor } from '@/model/params/color';
import type { ParamDefinition, ParamValue, ParamValues } from '@/model/params/types';
import { isCompositeChannelData, isLeafChannel, isScalarChannel, normalizeDiscreteChannel, normalizeScalarChannel } from './channels';
import { buildEffectParamPath, buildGraphicParamPath, isAnimationPath } from './paths';
import type {
  AnimationChannel,
  CurveHandle,
  DiscreteChannel,
  DiscreteValue,
  ElementAnimations,
  ScalarAnimationKey,
  ScalarChannel,
} from './types';

const BISECTION_STEPS = 20;

export interface Transform {
  readonly scaleX: number;
  readonly scaleY: number;
  readonly position: { readonly x: number; readonly y: number };
  readonly rotate: number;
}

function cubic(p0: number, p1: number, p2: number, p3: number, u: number): number {
  const v = 1 - u;
  return v * v * v * p0 + 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u * p3;
}

/** Default handles: a third of the segment, which draws the straight line. */
export function getSegmentHandles(left: ScalarAnimationKey, right: ScalarAnimationKey): { out: CurveHandle; in: CurveHandle } {
  const span = right.time - left.time;
  const delta = right.value - left.value;
  return {
    out: left.rightHandle ?? { dt: span / 3, dv: delta / 3 },
    in: right.leftHandle ?? { dt: -span / 3, dv: -delta / 3 },
  };
}

export interface BezierSegmentPoints {
  readonly times: readonly [number, number, number, number];
  readonly values: readonly [number, number, number, number];
}

export function getBezierSegmentPoints(left: ScalarAnimationKey, right: ScalarAnimationKey): BezierSegmentPoints {
  const h = getSegmentHandles(left, right);
  return {
    times: [left.time, left.time + h.out.dt, right.time + h.in.dt, right.time],
    values: [left.value, left.value + h.out.dv, right.value + h.in.dv, right.value],
  };
}

/** The curve parameter whose time is `time`, by bisection. */
export function solveBezierParameter(times: BezierSegmentPoints['times'], time: number): number {
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < BISECTION_STEPS; i += 1) {
    const mid = (lo + hi) / 2;
    if (cubic(times[0], times[1], times[2], times[3], mid) < time) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2;
}

function linearThrough(a: ScalarAnimationKey, b: ScalarAnimationKey | undefined, time: number): number {
  if (!b || b.time === a.time) return a.value;
  return a.value + ((b.value - a.value) * (time - a.time)) / (b.time - a.time);
}

function segmentValue(left: ScalarAnimationKey, right: ScalarAnimationKey, time: number): number {
  if (left.segmentToNext === 'step') return left.value;
  if (left.time === right.time) return right.value;
  if (left.segmentToNext === 'bezier') {
    const points = getBezierSegmentPoints(left, right);
    const u = solveBezierParameter(points.times, time);
    return cubic(points.values[0], points.values[1], points.values[2], points.values[3], u);
  }
  const p = Math.min(1, Math.max(0, (time - left.time) / (right.time - left.time)));
  return left.value + (right.value - left.value) * p;
}

export function getScalarChannelValueAtTime(channel: ScalarChannel | undefined | null, time: number, fallbackValue: number): number {
  if (!channel || channel.keys.length === 0) return fallbackValue;
  const { keys, extrapolation } = normalizeScalarChannel(channel);
  const first = keys[0];
  const last = keys[keys.length - 1];
  if (time < first.time) return extrapolation?.before === 'linear' ? linearThrough(first, keys[1], time) : first.value;
  if (time === first.time) return first.value;
  if (time > last.time) {
    return extrapolation?.after === 'linear' && keys.length > 1 ? linearThrough(last, keys[keys.length - 2], time) : last.value;
  }
  if (time === last.time) return last.value;
  for (let i = 0; i < keys.length - 1; i += 1) {
    const left = keys[i];
    const right = keys[i + 1];
    if (time === right.time) return right.value;
    if (time < left.time || time > right.time) continue;
    return segmentValue(left, right, time);
  }
  return last.value;
}

/** The last key at or before `time`; the fallback (the base value) before the first key. */
export function getDiscreteChannelValueAtTime(
  channel: DiscreteChannel | undefined | null,
  time: number,
  fallbackValue: DiscreteValue,
): DiscreteValue {
  if (!channel || channel.keys.length === 0) return fallbackValue;
  let value = fallbackValue;
  for (const key of normalizeDiscreteChannel(channel).keys) {
    if (key.time > time) break;
    value = key.value;
  }
  return value;
}

export function getChannelValueAtTime<T>(channel: AnimationChannel | undefined | null, time: number, fallbackValue: T): T {
  if (typeof fallbackValue === 'number') {
    return (isScalarChannel(channel) ? getScalarChannelValueAtTime(channel, time, fallbackValue) : fallbackValue) as T;
  }
  if (typeof fallbackValue === 'string' || typeof fallbackValue === 'boolean') {
    if (!channel || isScalarChannel(channel)) return fallbackValue;
    return getDiscreteChannelValueAtTime(channel as DiscreteChannel, time, fallbackValue) as T;
  }
  return fallbackValue;
}

const COLOR_COMPONENTS = ['r', 'g', 'b', 'a'] as const;

export function resolveAnimationPathValueAtTime<T>(
  animations: ElementAnimations | undefined | null,
  propertyPath: string,
  localTime: number,
  fallbackValue: T,
): T {
  if (!animations || !isAnimationPath(propertyPath)) return fallbackValue;
  const data = animations[propertyPath];
  if (isLeafChannel(data)) return getChannelValueAtTime(data, localTime, fallbackValue);
  if (!isCompositeChannelData(data) || typeof fallbackValue !== 'string') return fallbackValue;
  if (!COLOR_COMPONENTS.every((k) => isLeafChannel(data[k]))) return fallbackValue;
  const base = decomposeColor(fallbackValue);
  if (!base) return fallbackValue;
  const at = (k: (typeof COLOR_COMPONENTS)[number]) =>
    isScalarChannel(data[k]) ? getScalarChannelValueAtTime(data[k] as ScalarChannel, localTime, base[k]) : base[k];
  return composeColor({ r: at('r'), g: at('g'), b: at('b'), a: at('a') }) as T;
}

export function resolveOpacityAtTime(animations: ElementAnimations | undefined, localTime: number, fallback: number): number {
  return resolveAnimationPathValueAtTime(animations, 'opacity', Math.max(0, localTime), fallback);
}

export function resolveNumberAtTime(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  localTime: number,
  fallback: number,
): number {
  return resolveAnimationPathValueAtTime(animations, propertyPath, Math.max(0, localTime), fallback);
}

export function resolveColorAtTime(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  localTime: number,
  fallback: string,
): string {
  return resolveAnimationPathValueAtTime(animations, propertyPath, Math.max(0, localTime), fallback);
}

export function resolveTransformAtTime(
  baseTransform: Transform,
  animations: ElementAnimations | undefined,
  localTime: number,
): Transform {
  const t = Math.max(0, localTime);
  const num = (path: string, base: number) => resolveAnimationPathValueAtTime(animations, path, t, base);
  return {
    position: {
      x: num('transform.positionX', baseTransform.position.x),
      y: num('transform.positionY', baseTransform.position.y),
    },
    scaleX: num('transform.scaleX', baseTransform.scaleX),
    scaleY: num('transform.scaleY', baseTransform.scaleY),
    rotate: num('transform.rotate', baseTransform.rotate),
  };
}

export function resolveGraphicParamsAtTime(
  params: ParamValues,
  definitions: ReadonlyArray<ParamDefinition>,
  animations: ElementAnimations | undefined,
  localTime: number,
): Record<string, ParamValue> {
  const resolved: Record<string, ParamValue> = { ...params };
  for (const definition of definitions) {
    const path = buildGraphicParamPath(definition.key);
    if (!animations?.[path]) continue;
    const fallback = params[definition.key] ?? definition.default;
    resolved[definition.key] = resolveAnimationPathValueAtTime(animations, path, localTime, fallback);
  }
  return resolved;
}

export function resolveEffectParamsAtTime(
  effectId: string,
  params: ParamValues,
  animations: ElementAnimations | undefined,
  localTime: number,
): Record<string, ParamValue> {
  const resolved: Record<string, ParamValue> = { ...params };
  for (const [key, stored] of Object.entries(params)) {
    const path = buildEffectParamPath(effectId, key);
    if (animations?.[path]) resolved[key] = resolveAnimationPathValueAtTime(animations, path, localTime, stored);
  }
  return resolved;
}

/** Timeline time to element-local time, clamped to the element's span. */
export function getElementLocalTime(timelineTime: number, elementStartTime: number, elementDuration: number): number {
  return Math.min(elementDuration, Math.max(0, timelineTime - elementStartTime));
}
