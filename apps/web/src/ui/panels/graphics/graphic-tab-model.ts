// What the graphic tab's fields do, apart from React: values at the playhead, edits as base values or
// keyframes, and the stroke on/off toggle.
import { upsertPathKeyframe } from '@/model/animation/edit';
import { resolveAnimationPathValueAtTime } from '@/model/animation/evaluate';
import { buildGraphicParamPath } from '@/model/animation/paths';
import { getKeyframeAtTime, hasKeyframesForPath } from '@/model/animation/queries';
import { resolveAnimationTarget } from '@/model/animation/target';
import type { ParamDefinition, ParamValue } from '@/model/params/types';
import type { GraphicElement } from '@/model/timeline/types';

export const DEFAULT_STROKE_WIDTH_ON = 2;

export function getElementPlayhead({ startTime, duration, playhead }: { startTime: number; duration: number; playhead: number }) {
  return {
    localTime: Math.min(duration, Math.max(0, playhead - startTime)),
    isPlayheadWithinElementRange: playhead >= startTime && playhead <= startTime + duration,
  };
}

/** The field's value: animated at the local time, else the stored value, else the default. */
export function graphicParamValueAt(element: GraphicElement, param: ParamDefinition, localTime: number): ParamValue {
  const base = element.params[param.key] ?? param.default;
  return resolveAnimationPathValueAtTime(element.animations, buildGraphicParamPath(param.key), localTime, base);
}

/**
 * The element fields a preview of a new value changes: with keyframes on the path and the playhead
 * inside the element, the keyframe at the local time; otherwise the base value.
 */
export function planGraphicParamEdit({
  element,
  key,
  value,
  localTime,
  inRange,
}: {
  element: GraphicElement;
  key: string;
  value: unknown;
  localTime: number;
  inRange: boolean;
}): Partial<GraphicElement> | null {
  const path = buildGraphicParamPath(key);
  const target = resolveAnimationTarget(element, path);
  if (target && inRange && hasKeyframesForPath(element.animations, path)) {
    const animations = upsertPathKeyframe(element.animations, path, localTime, value, undefined, undefined, target.channelLayout, target.coerceValue);
    return { animations };
  }
  if (target) {
    const next = target.setBaseValue(value) as GraphicElement;
    return next === element ? null : { params: next.params };
  }
  return { params: { ...element.params, [key]: value as ParamValue } };
}

export function keyframeAt(element: GraphicElement, key: string, localTime: number) {
  return getKeyframeAtTime(element.animations, buildGraphicParamPath(key), localTime);
}

/** Off: remember the width (2 when unset) and set 0. On: the remembered width, 2 at first. */
export function planStrokeToggle({ strokeWidth, remembered }: { strokeWidth: number; remembered: number | null }): { width: number; remembered: number | null } {
  if (strokeWidth > 0) return { width: 0, remembered: strokeWidth };
  return { width: remembered ?? DEFAULT_STROKE_WIDTH_ON, remembered };
}
