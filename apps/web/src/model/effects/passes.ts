/** Turning effect definitions and instances into the compositor's shader passes. */
import { getElementLocalTime, resolveEffectParamsAtTime } from '@/model/animation/evaluate';
import { buildDefaultParamValues } from '@/model/params/element-params';
import type { ParamValues } from '@/model/params/types';
import type { Effect, EffectElement, VisualElement } from '@/model/timeline/types';
import { generateUUID } from '@/base/utils/uuid';
import type { EffectPassInput } from './compositor-types';
import { getEffectDefinition } from './registry';
import type { EffectDefinition, EffectPass } from './types';

export function resolveEffectPasses({
  definition,
  effectParams,
  width,
  height,
}: {
  definition: EffectDefinition;
  effectParams: ParamValues;
  width: number;
  height: number;
}): EffectPass[] {
  const context = { effectParams, width, height };
  if (definition.renderer.buildPasses) return definition.renderer.buildPasses(context);
  return definition.renderer.passes.map((pass) => ({ shader: pass.shader, uniforms: pass.uniforms(context) }));
}

/** A new clip effect of a registered type with its default parameters, switched on. */
export function buildDefaultEffectInstance({ effectType }: { effectType: string }): Effect {
  const definition = getEffectDefinition(effectType);
  return { id: generateUUID(), type: effectType, params: buildDefaultParamValues(definition.params), enabled: true };
}

/**
 * One pass group per enabled clip effect, in list order, with its parameters animated at the
 * element's local time. `width` and `height` are the size the effects apply at (the element's
 * displayed size, or the output size for text). Effects that give no passes add no group.
 */
export function resolveClipEffectPassGroups({
  element,
  time,
  width,
  height,
}: {
  element: Pick<VisualElement, 'effects' | 'animations' | 'startTime' | 'duration'>;
  time: number;
  width: number;
  height: number;
}): EffectPass[][] {
  const effects = element.effects ?? [];
  if (effects.length === 0) return [];
  const localTime = getElementLocalTime(time, element.startTime, element.duration);
  const groups: EffectPass[][] = [];
  for (const effect of effects) {
    if (!effect.enabled) continue;
    const definition = getEffectDefinition(effect.type);
    const effectParams = resolveEffectParamsAtTime(effect.id, { ...buildDefaultParamValues(definition.params), ...effect.params }, element.animations, localTime);
    const passes = resolveEffectPasses({ definition, effectParams, width, height });
    if (passes.length > 0) groups.push(passes);
  }
  return groups;
}

/** A standalone effect element's passes, computed at the output size with its stored parameters. */
export function resolveSceneEffectPasses({
  element,
  width,
  height,
}: {
  element: Pick<EffectElement, 'effectType' | 'params'>;
  width: number;
  height: number;
}): EffectPass[] {
  const definition = getEffectDefinition(element.effectType);
  const effectParams = { ...buildDefaultParamValues(definition.params), ...element.params };
  return resolveEffectPasses({ definition, effectParams, width, height });
}

/** The stand-alone operation's form: uniforms as a list of named number lists. */
export function toEffectPassInputs(passes: ReadonlyArray<EffectPass>): EffectPassInput[] {
  return passes.map((pass) => ({
    shader: pass.shader,
    uniforms: Object.entries(pass.uniforms).map(([name, value]) => ({ name, value: typeof value === 'number' ? [value] : [...value] })),
  }));
}
