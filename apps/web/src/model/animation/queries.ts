import { composeColor } from '@/model/params/color';
import type { SceneTracks, TimelineElement } from '@/model/timeline/types';
import {
  getComponentChannels,
  getScalarSegmentInterpolation,
  isCompositeChannelData,
  isLeafChannel,
  isScalarChannel,
  normalizeScalarChannel,
  roundTicks,
} from './channels';
import { getChannelValueAtTime, getSegmentHandles } from './evaluate';
import { isAnimationPath } from './paths';
import type {
  AnimationChannel,
  DiscreteValue,
  ElementAnimations,
  ElementKeyframe,
  NormalizedCubicBezier,
  ScalarAnimationKey,
  ScalarChannel,
  ScalarGraphChannel,
  ScalarGraphKeyframeContext,
} from './types';

const COLOR_COMPONENTS = ['r', 'g', 'b', 'a'];
const SPAN_EPSILON = 0.000001;

/** The leaf channel, or the first component channel of composite data. */
export function getChannel(animations: ElementAnimations | undefined, propertyPath: string): AnimationChannel | undefined {
  const data = animations?.[propertyPath];
  if (isLeafChannel(data)) return data;
  return getComponentChannels(data)[0]?.[1];
}

export function hasKeyframesForPath(animations: ElementAnimations | undefined, propertyPath: string): boolean {
  return getComponentChannels(animations?.[propertyPath]).some(([, channel]) => channel.keys.length > 0);
}

function isColorData(data: unknown): boolean {
  return isCompositeChannelData(data as never) && COLOR_COMPONENTS.every((k) => isLeafChannel((data as Record<string, never>)[k]));
}

/** The composed value of a whole path at a time, or undefined when it cannot be composed. */
function composedValueAt(animations: ElementAnimations, propertyPath: string, time: number): number | DiscreteValue | undefined {
  const data = animations[propertyPath];
  const first = (channel: AnimationChannel): number | DiscreteValue =>
    channel.keys[0]?.value ?? (isScalarChannel(channel) ? 0 : false);
  if (isLeafChannel(data)) return getChannelValueAtTime(data, time, first(data));
  if (!isColorData(data)) return undefined;
  const channels = data as Record<string, AnimationChannel>;
  const at = (k: string): number => {
    const channel = channels[k];
    const fallback = typeof channel.keys[0]?.value === 'number' ? (channel.keys[0].value as number) : 0;
    return getChannelValueAtTime(channel, time, fallback);
  };
  return composeColor({ r: at('r'), g: at('g'), b: at('b'), a: at('a') });
}

interface KeyPair {
  readonly componentIndex: number;
  readonly key: ScalarAnimationKey | { id: string; time: number; value: DiscreteValue };
  readonly scalar: boolean;
}

function keyPairs(animations: ElementAnimations, propertyPath: string): KeyPair[] {
  const pairs: KeyPair[] = [];
  getComponentChannels(animations[propertyPath]).forEach(([, channel], componentIndex) => {
    const scalar = isScalarChannel(channel);
    const keys = scalar ? normalizeScalarChannel(channel).keys : channel.keys;
    for (const key of keys) pairs.push({ componentIndex, key, scalar });
  });
  return pairs.sort((a, b) => a.key.time - b.key.time || a.componentIndex - b.componentIndex);
}

function toKeyframe(animations: ElementAnimations, propertyPath: string, pair: KeyPair): ElementKeyframe | null {
  const value = composedValueAt(animations, propertyPath, pair.key.time);
  if (value === undefined) return null;
  return {
    propertyPath,
    id: pair.key.id,
    time: pair.key.time,
    value,
    interpolation: pair.scalar ? getScalarSegmentInterpolation((pair.key as ScalarAnimationKey).segmentToNext) : 'hold',
  };
}

/** One keyframe per distinct time of every animation path, preferring the first component. */
export function getElementKeyframes(animations: ElementAnimations | undefined): ElementKeyframe[] {
  if (!animations) return [];
  const result: ElementKeyframe[] = [];
  for (const propertyPath of Object.keys(animations)) {
    if (!isAnimationPath(propertyPath)) continue;
    if (!isLeafChannel(animations[propertyPath]) && !isColorData(animations[propertyPath])) continue;
    let lastTime: number | undefined;
    for (const pair of keyPairs(animations, propertyPath)) {
      if (pair.key.time === lastTime) continue;
      lastTime = pair.key.time;
      const keyframe = toKeyframe(animations, propertyPath, pair);
      if (keyframe) result.push(keyframe);
    }
  }
  return result;
}

function pickPair(pairs: KeyPair[]): KeyPair | undefined {
  return pairs.find((p) => p.componentIndex === 0) ?? pairs[0];
}

export function getKeyframeAtTime(animations: ElementAnimations | undefined, propertyPath: string, time: number): ElementKeyframe | null {
  if (!animations || !isAnimationPath(propertyPath)) return null;
  const pair = pickPair(keyPairs(animations, propertyPath).filter((p) => p.key.time === time));
  return pair ? toKeyframe(animations, propertyPath, pair) : null;
}

export function getKeyframeById(animations: ElementAnimations | undefined, propertyPath: string, keyframeId: string): ElementKeyframe | null {
  if (!animations || !isAnimationPath(propertyPath)) return null;
  const pair = pickPair(keyPairs(animations, propertyPath).filter((p) => p.key.id === keyframeId));
  return pair ? toKeyframe(animations, propertyPath, pair) : null;
}

export function getEditableScalarChannels(
  animations: ElementAnimations | undefined,
  propertyPath: string,
): { easingMode: 'shared' | 'independent'; channels: ScalarGraphChannel[] } | null {
  const data = animations?.[propertyPath];
  if (!data) return null;
  const channels = getComponentChannels(data)
    .filter((entry): entry is [string, ScalarChannel] => isScalarChannel(entry[1]))
    .map(([componentKey, channel]) => ({ propertyPath, componentKey, channel: normalizeScalarChannel(channel) }));
  if (channels.length === 0) return null;
  return { easingMode: isColorData(data) ? 'shared' : 'independent', channels };
}

export function getEditableScalarChannel(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  componentKey: string,
): ScalarGraphChannel | null {
  return getEditableScalarChannels(animations, propertyPath)?.channels.find((c) => c.componentKey === componentKey) ?? null;
}

export function getScalarKeyframeContext(
  animations: ElementAnimations | undefined,
  propertyPath: string,
  componentKey: string,
  keyframeId: string,
): ScalarGraphKeyframeContext | null {
  const graph = getEditableScalarChannel(animations, propertyPath, componentKey);
  if (!graph) return null;
  const keys = graph.channel.keys;
  const keyframeIndex = keys.findIndex((k) => k.id === keyframeId);
  if (keyframeIndex < 0) return null;
  return {
    ...graph,
    keyframe: keys[keyframeIndex],
    keyframeIndex,
    previousKey: keys[keyframeIndex - 1] ?? null,
    nextKey: keys[keyframeIndex + 1] ?? null,
  };
}

function effectiveValueSpan(left: ScalarAnimationKey, right: ScalarAnimationKey, reference?: number): number | undefined {
  const span = right.value - left.value;
  if (Math.abs(span) > SPAN_EPSILON) return span;
  if (reference !== undefined && Math.abs(reference) > SPAN_EPSILON) return reference;
  return undefined;
}

const clamp01 = (v: number): number => Math.min(1, Math.max(0, v));

/** The segment's handles as a normalized easing curve; null when it cannot be shown as one. */
export function getNormalizedCubicBezierForScalarSegment(
  leftKey: ScalarAnimationKey,
  rightKey: ScalarAnimationKey,
  referenceSpanValue?: number,
): NormalizedCubicBezier | null {
  const spanTime = rightKey.time - leftKey.time;
  const spanValue = effectiveValueSpan(leftKey, rightKey, referenceSpanValue);
  if (spanTime === 0 || spanValue === undefined) return null;
  const h = getSegmentHandles(leftKey, rightKey);
  return [clamp01(h.out.dt / spanTime), h.out.dv / spanValue, clamp01(1 + h.in.dt / spanTime), 1 + h.in.dv / spanValue];
}

/** Handles drawing the easing curve between two keys; null when the segment has no extent. */
export function getCurveHandlesForNormalizedCubicBezier(
  leftKey: ScalarAnimationKey,
  rightKey: ScalarAnimationKey,
  cubicBezier: NormalizedCubicBezier,
  referenceSpanValue?: number,
): { rightHandle: { dt: number; dv: number }; leftHandle: { dt: number; dv: number } } | null {
  const spanTime = rightKey.time - leftKey.time;
  const spanValue = effectiveValueSpan(leftKey, rightKey, referenceSpanValue);
  if (spanTime === 0 || spanValue === undefined) return null;
  const [x1, y1, x2, y2] = cubicBezier;
  return {
    rightHandle: { dt: roundTicks(spanTime * clamp01(x1)), dv: spanValue * y1 },
    leftHandle: { dt: roundTicks(spanTime * (clamp01(x2) - 1)), dv: spanValue * (y2 - 1) },
  };
}

export interface KeyframeSnapPoint {
  readonly type: 'keyframe';
  readonly time: number;
  readonly elementId: string;
  readonly trackId: string;
}

export function getAnimationKeyframeSnapPointsForTimeline(
  tracks: SceneTracks,
  excludeElementIds?: ReadonlySet<string> | ReadonlyArray<string>,
): KeyframeSnapPoint[] {
  const excluded = new Set(excludeElementIds ?? []);
  const points: KeyframeSnapPoint[] = [];
  for (const track of [...tracks.overlay, tracks.main, ...tracks.audio]) {
    for (const element of track.elements as ReadonlyArray<TimelineElement>) {
      if (excluded.has(element.id)) continue;
      for (const keyframe of getElementKeyframes(element.animations)) {
        points.push({ type: 'keyframe', time: element.startTime + keyframe.time, elementId: element.id, trackId: track.id });
      }
    }
  }
  return points;
}
