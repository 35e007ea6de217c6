/** What the effect tabs show and preview: live parameter values and the element updates an edit makes. */
import { resolveEffectParamsAtTime } from '@/model/animation/evaluate';
import { buildEffectParamPath } from '@/model/animation/paths';
import { hasKeyframesForPath } from '@/model/animation/queries';
import { upsertPathKeyframe } from '@/model/animation/edit';
import { coerceParamValue, getChannelLayout } from '@/model/params/coerce';
import type { ParamDefinition, ParamValue, ParamValues } from '@/model/params/types';
import type { Effect, EffectElement, VisualElement } from '@/model/timeline/types';

/** Each parameter's value at the local time: animated, else stored, else its default. */
export function effectFieldValues({
  definitions,
  effect,
  animations,
  localTime,
}: {
  definitions: ReadonlyArray<ParamDefinition>;
  effect: Pick<Effect, 'id' | 'params'>;
  animations?: VisualElement['animations'];
  localTime: number;
}): Record<string, ParamValue> {
  const stored: Record<string, ParamValue> = {};
  for (const d of definitions) stored[d.key] = effect.params[d.key] ?? d.default;
  return resolveEffectParamsAtTime(effect.id, stored, animations, localTime);
}

/**
 * The element update previewing one clip effect parameter: with keyframes on its path and the
 * playhead inside the element, the key at the local time is inserted or replaced; otherwise the
 * stored value changes. Null when the value does not fit the parameter or the effect is gone.
 */
export function buildClipEffectParamUpdate({
  element,
  effectId,
  definition,
  value,
  localTime,
  isPlayheadWithinElement,
}: {
  element: Pick<VisualElement, 'effects' | 'animations'>;
  effectId: string;
  definition: ParamDefinition;
  value: unknown;
  localTime: number;
  isPlayheadWithinElement: boolean;
}): Partial<Pick<VisualElement, 'effects' | 'animations'>> | null {
  const coerced = coerceParamValue(definition, value);
  const effects = element.effects ?? [];
  if (coerced === undefined || !effects.some((e) => e.id === effectId)) return null;
  const path = buildEffectParamPath(effectId, definition.key);
  if (isPlayheadWithinElement && hasKeyframesForPath(element.animations, path)) {
    const animations = upsertPathKeyframe(element.animations, path, localTime, coerced, undefined, undefined, getChannelLayout(definition), (v) =>
      coerceParamValue(definition, v),
    );
    return { animations };
  }
  return { effects: effects.map((e) => (e.id === effectId ? { ...e, params: { ...e.params, [definition.key]: coerced } } : e)) };
}

/** The element update previewing one parameter of a standalone effect element. */
export function buildStandaloneEffectParamUpdate({
  element,
  definition,
  value,
}: {
  element: Pick<EffectElement, 'params'>;
  definition: ParamDefinition;
  value: unknown;
}): { params: ParamValues } | null {
  const coerced = coerceParamValue(definition, value);
  return coerced === undefined ? null : { params: { ...element.params, [definition.key]: coerced } };
}

/** Where the drop line of a dragged section shows: above the target when moving up, below when moving down. */
export function dropIndicator(fromIndex: number | null, overIndex: number | null): { index: number; side: 'above' | 'below' } | null {
  if (fromIndex === null || overIndex === null || fromIndex === overIndex) return null;
  return { index: overIndex, side: overIndex < fromIndex ? 'above' : 'below' };
}
