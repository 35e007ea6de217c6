/**
 * Pure operations on an element's keyframe animation. Each returns new animations (or undefined
 * when nothing is left) and never changes its input; bad paths, ids or values leave it unchanged.
 */
import { decomposeColor } from '@/model/params/color';
import type { ChannelLayout } from '@/model/params/types';
import { deepFreeze } from '@/base/utils/freeze';
import { generateUUID } from '@/base/utils/uuid';
import {
  getComponentChannels,
  interpolationToSegment,
  isCompositeChannelData,
  isLeafChannel,
  isScalarChannel,
  normalizeChannel,
  normalizeDiscreteChannel,
  normalizeScalarChannel,
  roundTicks,
} from './channels';
import { getBezierSegmentPoints, getChannelValueAtTime, getDiscreteChannelValueAtTime, solveBezierParameter } from './evaluate';
import { buildEffectParamPath, LEGACY_ANIMATION_STORAGE_KEYS } from './paths';
import type {
  AnimationChannel,
  AnimationInterpolation,
  ChannelData,
  DiscreteAnimationKey,
  DiscreteChannel,
  DiscreteValue,
  ElementAnimations,
  ScalarAnimationKey,
  ScalarChannel,
  ScalarCurveKeyframePatch,
} from './types';

type MutableAnimations = Record<string, ChannelData>;

function layoutComponents(layout: ChannelLayout) {
  return layout.kind === 'leaf'
    ? [{ key: 'value', valueKind: layout.valueKind, defaultInterpolation: layout.defaultInterpolation }]
    : layout.components;
}

/** Normalizes every channel, drops empty channels and paths and the legacy keys; undefined when empty. */
function clean(animations: MutableAnimations): ElementAnimations | undefined {
  const result: MutableAnimations = {};
  for (const [path, data] of Object.entries(animations)) {
    if ((LEGACY_ANIMATION_STORAGE_KEYS as ReadonlyArray<string>).includes(path)) continue;
    if (isLeafChannel(data)) {
      if (data.keys.length > 0) result[path] = normalizeChannel(data);
      continue;
    }
    if (!isCompositeChannelData(data)) continue;
    const components: Record<string, AnimationChannel> = {};
    for (const [key, channel] of getComponentChannels(data)) {
      if (channel.keys.length > 0) components[key] = normalizeChannel(channel);
    }
    if (Object.keys(components).length > 0) result[path] = components;
  }
  return Object.keys(result).length > 0 ? deepFreeze(result) : undefined;
}

function componentChannel(data: ChannelData | undefined, componentKey: string): AnimationChannel | undefined {
  if (componentKey === 'value') return isLeafChannel(data) ? data : undefined;
  if (!isCompositeChannelData(data)) return undefined;
  const channel = data[componentKey];
  return isLeafChannel(channel) ? channel : undefined;
}

function withComponent(data: ChannelData | undefined, componentKey: string, channel: AnimationChannel): ChannelData {
  if (componentKey === 'value') return channel;
  const base = isCompositeChannelData(data) ? data : {};
  return { ...base, [componentKey]: channel };
}

function upsertScalarKey(
  channel: ScalarChannel | undefined,
  id: string,
  time: number,
  value: number,
  interpolation: AnimationInterpolation | undefined,
  defaultInterpolation: string | undefined,
): ScalarChannel {
  const keys = channel?.keys ?? [];
  const index = keys.findIndex((k) => k.id === id) >= 0 ? keys.findIndex((k) => k.id === id) : keys.findIndex((k) => k.time === time);
  let nextKeys: ScalarAnimationKey[];
  if (index >= 0) {
    const old = keys[index];
    const replaced: ScalarAnimationKey = {
      ...old,
      id: old.id === id ? id : old.id,
      time: old.id === id ? time : old.time,
      value,
      segmentToNext: interpolation ? interpolationToSegment(interpolation) : old.segmentToNext,
    };
    nextKeys = keys.map((k, i) => (i === index ? replaced : k));
  } else {
    nextKeys = [
      ...keys,
      { id, time, value, segmentToNext: interpolationToSegment(interpolation ?? defaultInterpolation), tangentMode: 'flat' },
    ];
  }
  return normalizeScalarChannel(channel?.extrapolation ? { keys: nextKeys, extrapolation: channel.extrapolation } : { keys: nextKeys });
}

function upsertDiscreteKey(channel: DiscreteChannel | undefined, id: string, time: number, value: DiscreteValue): DiscreteChannel {
  const keys = channel?.keys ?? [];
  const byId = keys.findIndex((k) => k.id === id);
  const index = byId >= 0 ? byId : keys.findIndex((k) => k.time === time);
  const nextKeys: DiscreteAnimationKey[] =
    index >= 0
      ? keys.map((k, i) => (i === index ? { id: k.id, time: byId >= 0 ? time : k.time, value } : k))
      : [...keys, { id, time, value }];
  return normalizeDiscreteChannel({ keys: nextKeys });
}

const INTERPOLATIONS: ReadonlyArray<string> = ['linear', 'hold', 'bezier'];

/** Inserts or replaces the key of a path at a time (or by id), split into the layout's components. */
export function upsertPathKeyframe(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  time: number,
  value: unknown,
  interpolation: AnimationInterpolation | undefined,
  keyframeId: string | undefined,
  channelLayout: ChannelLayout,
  coerceValue: (value: unknown) => unknown,
): ElementAnimations | undefined {
  const coerced = coerceValue(value);
  if (coerced === undefined) return animations;
  const components = layoutComponents(channelLayout);
  const data = animations?.[propertyPath];

  // Which key the value lands on, found on the primary component.
  const primary = componentChannel(data, components[0].key);
  const byId = keyframeId !== undefined ? primary?.keys.find((k) => k.id === keyframeId) : undefined;
  const atTime = byId ? undefined : primary?.keys.find((k) => k.time === time);
  const targetId = byId ? byId.id : atTime ? atTime.id : (keyframeId ?? generateUUID());
  const targetTime = atTime ? atTime.time : time;

  let values: Record<string, unknown>;
  if (channelLayout.kind === 'leaf') values = { value: coerced };
  else {
    if (typeof coerced !== 'string') return animations;
    const color = decomposeColor(coerced);
    if (!color) return animations;
    values = { ...color };
  }

  let nextData: ChannelData | undefined = data;
  for (const component of components) {
    const componentValue = values[component.key];
    if (componentValue === undefined) continue;
    const existing = componentChannel(nextData, component.key);
    let channel: AnimationChannel;
    if (component.valueKind === 'discrete') {
      if (typeof componentValue !== 'string' && typeof componentValue !== 'boolean') continue;
      channel = upsertDiscreteKey(existing as DiscreteChannel | undefined, targetId, targetTime, componentValue);
    } else {
      if (typeof componentValue !== 'number') continue;
      const given = interpolation === undefined ? undefined : INTERPOLATIONS.includes(interpolation) ? interpolation : component.defaultInterpolation;
      channel = upsertScalarKey(
        isScalarChannel(existing) || existing?.keys.length === 0 ? (existing as ScalarChannel) : undefined,
        targetId,
        targetTime,
        componentValue,
        given,
        component.defaultInterpolation,
      );
    }
    nextData = withComponent(nextData, component.key, channel);
  }
  if (nextData === data) return animations;
  return clean({ ...(animations ?? {}), [propertyPath]: nextData as ChannelData });
}

function mapChannels(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  fn: (channel: AnimationChannel) => AnimationChannel | undefined,
): ElementAnimations | undefined {
  const data = animations?.[propertyPath];
  if (!animations || !data) return animations;
  let changed = false;
  const apply = (channel: AnimationChannel) => {
    const next = fn(channel);
    if (next !== undefined && next !== channel) changed = true;
    return next ?? channel;
  };
  let nextData: ChannelData;
  if (isLeafChannel(data)) nextData = apply(data);
  else if (isCompositeChannelData(data)) {
    nextData = Object.fromEntries(getComponentChannels(data).map(([k, c]) => [k, apply(c)]));
  } else return animations;
  return changed ? clean({ ...animations, [propertyPath]: nextData }) : animations;
}

export function removeElementKeyframe(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  keyframeId: string,
): ElementAnimations | undefined {
  return mapChannels(animations, propertyPath, (channel) =>
    channel.keys.some((k) => k.id === keyframeId)
      ? ({ ...channel, keys: channel.keys.filter((k) => k.id !== keyframeId) } as AnimationChannel)
      : undefined,
  );
}

export function removeEffectParamKeyframe(
  animations: ElementAnimations | undefined,
  effectId: string,
  paramKey: string,
  keyframeId: string,
): ElementAnimations | undefined {
  return removeElementKeyframe(animations, buildEffectParamPath(effectId, paramKey), keyframeId);
}

export function retimeElementKeyframe(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  keyframeId: string,
  time: number,
): ElementAnimations | undefined {
  return mapChannels(animations, propertyPath, (channel) =>
    channel.keys.some((k) => k.id === keyframeId)
      ? ({ ...channel, keys: channel.keys.map((k) => (k.id === keyframeId ? { ...k, time } : k)) } as AnimationChannel)
      : undefined,
  );
}

export function updateScalarKeyframeCurve(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  componentKey: string,
  keyframeId: string,
  patch: ScalarCurveKeyframePatch,
): ElementAnimations | undefined {
  const data = animations?.[propertyPath];
  const channel = componentChannel(data, componentKey);
  if (!animations || !channel || !isScalarChannel(channel)) return animations;
  const index = channel.keys.findIndex((k) => k.id === keyframeId);
  if (index < 0) return animations;
  const key: { -readonly [K in keyof ScalarAnimationKey]: ScalarAnimationKey[K] } = { ...channel.keys[index] };
  if (patch.leftHandle === null) delete key.leftHandle;
  else if (patch.leftHandle !== undefined) key.leftHandle = { dt: roundTicks(patch.leftHandle.dt), dv: patch.leftHandle.dv };
  if (patch.rightHandle === null) delete key.rightHandle;
  else if (patch.rightHandle !== undefined) key.rightHandle = { dt: roundTicks(patch.rightHandle.dt), dv: patch.rightHandle.dv };
  if (patch.segmentToNext !== undefined) key.segmentToNext = patch.segmentToNext;
  if (patch.tangentMode !== undefined) key.tangentMode = patch.tangentMode;
  const nextChannel: ScalarChannel = { ...channel, keys: channel.keys.map((k, i) => (i === index ? key : k)) };
  return clean({ ...animations, [propertyPath]: withComponent(data, componentKey, nextChannel) });
}

/** Sets a path's leaf channel; a channel without keys removes the path. */
export function setChannel(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  channel: AnimationChannel,
): ElementAnimations | undefined {
  return clean({ ...(animations ?? {}), [propertyPath]: channel });
}

export function setBindingComponentChannel(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  componentKey: string,
  channel: AnimationChannel,
): ElementAnimations | undefined {
  return clean({ ...(animations ?? {}), [propertyPath]: withComponent(animations?.[propertyPath], componentKey, channel) });
}

const sub = (a: { dt: number; dv: number }, b: { dt: number; dv: number }) => ({ dt: roundTicks(a.dt - b.dt), dv: a.dv - b.dv });
const lerp = (a: [number, number], b: [number, number], u: number): [number, number] => [a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u];

function splitScalar(
  channel: ScalarChannel,
  s: number,
  withBoundary: boolean,
  leftId: string,
  rightId: string,
): { left: ScalarChannel; right: ScalarChannel } {
  const normalized = normalizeScalarChannel(channel);
  const keys = normalized.keys;
  const shift = (k: ScalarAnimationKey): ScalarAnimationKey => ({ ...k, time: k.time - s });
  const extra = normalized.extrapolation ? { extrapolation: normalized.extrapolation } : {};
  let left = keys.filter((k) => k.time <= s);
  let right = keys.filter((k) => k.time >= s).map(shift);
  const hasBoundaries = left.some((k) => k.time === s) && right.some((k) => k.time === 0);
  const segmentIndex = keys.findIndex((k, i) => i < keys.length - 1 && k.time < s && s < keys[i + 1].time);
  if (withBoundary && !hasBoundaries && segmentIndex >= 0) {
    const lk = keys[segmentIndex];
    const rk = keys[segmentIndex + 1];
    const value = getChannelValueAtTime(normalized, s, lk.value);
    if (lk.segmentToNext === 'bezier') {
      const pts = getBezierSegmentPoints(lk, rk);
      const P: Array<[number, number]> = [0, 1, 2, 3].map((i) => [pts.times[i], pts.values[i]] as [number, number]);
      const u = solveBezierParameter(pts.times, s);
      const Q0 = lerp(P[0], P[1], u);
      const Q1 = lerp(P[1], P[2], u);
      const Q2 = lerp(P[2], P[3], u);
      const R0 = lerp(Q0, Q1, u);
      const R1 = lerp(Q1, Q2, u);
      const S = lerp(R0, R1, u);
      const h = (p: [number, number]) => ({ dt: p[0], dv: p[1] });
      left = [
        ...keys.slice(0, segmentIndex),
        { ...lk, rightHandle: sub(h(Q0), h(P[0])) },
        { id: leftId, time: s, value, leftHandle: sub(h(R0), h(S)), segmentToNext: lk.segmentToNext, tangentMode: lk.tangentMode },
      ];
      right = [
        { id: rightId, time: 0, value, rightHandle: sub(h(R1), h(S)), segmentToNext: 'bezier', tangentMode: lk.tangentMode },
        { ...shift(rk), leftHandle: sub(h(Q2), h(P[3])) },
        ...keys.slice(segmentIndex + 2).map(shift),
      ];
    } else {
      left = [...left, { id: leftId, time: s, value, segmentToNext: 'linear', tangentMode: 'flat' }];
      right = [{ id: rightId, time: 0, value, segmentToNext: lk.segmentToNext, tangentMode: 'flat' }, ...right];
    }
  }
  return {
    left: normalizeScalarChannel({ keys: left, ...extra }),
    right: normalizeScalarChannel({ keys: right, ...extra }),
  };
}

/**
 * Where boundary keys go: none; at a split (both parts get one wherever the left part holds a
 * value); or at a clamp, where only an end inside a segment gets one, so that repeated trims past
 * the last key add nothing.
 */
type Boundary = 'none' | 'split' | 'clamp';

function splitDiscrete(
  channel: DiscreteChannel,
  s: number,
  boundary: Boundary,
  leftId: string,
  rightId: string,
): { left: DiscreteChannel; right: DiscreteChannel } {
  const keys = normalizeDiscreteChannel(channel).keys;
  const left = keys.filter((k) => k.time <= s);
  const right = keys.filter((k) => k.time >= s).map((k) => ({ ...k, time: k.time - s }));
  const inside = boundary === 'split' || (boundary === 'clamp' && keys.some((k) => k.time > s));
  // Before the first key the property shows its base value, which no key can stand for.
  if (inside && left.length > 0) {
    const value = getDiscreteChannelValueAtTime({ keys }, s, left[left.length - 1].value);
    if (!left.some((k) => k.time === s)) left.push({ id: leftId, time: s, value });
    if (!right.some((k) => k.time === 0)) right.unshift({ id: rightId, time: 0, value });
  }
  return { left: { keys: left }, right: { keys: right } };
}

/** Splits an element's animation at local time `splitTime` into the two parts' animations. */
export function splitAnimationsAtTime(
  animations: ElementAnimations | undefined,
  splitTime: number,
  shouldIncludeSplitBoundary = true,
): { leftAnimations: ElementAnimations | undefined; rightAnimations: ElementAnimations | undefined } {
  return splitAnimations(animations, splitTime, shouldIncludeSplitBoundary ? 'split' : 'none');
}

function splitAnimations(
  animations: ElementAnimations | undefined,
  splitTime: number,
  boundary: Boundary,
): { leftAnimations: ElementAnimations | undefined; rightAnimations: ElementAnimations | undefined } {
  if (!animations) return { leftAnimations: undefined, rightAnimations: undefined };
  const left: MutableAnimations = {};
  const right: MutableAnimations = {};
  for (const [path, data] of Object.entries(animations)) {
    const leftId = generateUUID();
    const rightId = generateUUID();
    const splitOne = (channel: AnimationChannel) =>
      isScalarChannel(channel)
        ? splitScalar(channel, splitTime, boundary !== 'none', leftId, rightId)
        : splitDiscrete(channel as DiscreteChannel, splitTime, boundary, leftId, rightId);
    if (isLeafChannel(data)) {
      const parts = splitOne(data);
      left[path] = parts.left;
      right[path] = parts.right;
    } else if (isCompositeChannelData(data)) {
      const l: Record<string, AnimationChannel> = {};
      const r: Record<string, AnimationChannel> = {};
      for (const [key, channel] of getComponentChannels(data)) {
        const parts = splitOne(channel);
        l[key] = parts.left;
        r[key] = parts.right;
      }
      left[path] = l;
      right[path] = r;
    }
  }
  return { leftAnimations: clean(left), rightAnimations: clean(right) };
}

/** Keys after `duration` removed, with a boundary key at `duration` only when it falls inside a segment. */
export function clampAnimationsToDuration(animations: ElementAnimations | undefined, duration: number): ElementAnimations | undefined {
  if (!animations || duration <= 0) return undefined;
  return splitAnimations(animations, duration, 'clamp').leftAnimations;
}

/** A copy; with new ids, every component keeps sharing one new id per key. */
export function cloneAnimations(
  animations: ElementAnimations | undefined,
  shouldRegenerateKeyframeIds = false,
): ElementAnimations | undefined {
  if (!animations) return undefined;
  const result: MutableAnimations = {};
  for (const [path, data] of Object.entries(animations)) {
    const components = getComponentChannels(data);
    const ids = new Map<string, string>();
    if (shouldRegenerateKeyframeIds) for (const key of components[0]?.[1].keys ?? []) ids.set(key.id, generateUUID());
    const copy = (channel: AnimationChannel): AnimationChannel =>
      ({ ...channel, keys: channel.keys.map((k) => ({ ...k, id: ids.get(k.id) ?? k.id })) }) as AnimationChannel;
    result[path] = isLeafChannel(data) ? copy(data) : Object.fromEntries(components.map(([k, c]) => [k, copy(c)]));
  }
  return clean(result);
}
