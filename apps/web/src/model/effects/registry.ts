/** The page's one registry of effect definitions, filled once and never shrunk. */
import { DefinitionRegistry } from '@/model/params/registry';
import { VISUAL_ELEMENT_TYPES } from '@/model/timeline/types';
import type { EffectDefinition, EffectDefinitionBase } from './types';

export type { EffectDefinition, EffectDefinitionBase } from './types';

/** Holds full definitions; the model's own tests may register ones that only carry parameters. */
export const effectsRegistry = new DefinitionRegistry<string, EffectDefinitionBase>('effect');

/** Element types a clip effect may be attached to. */
export const EFFECT_TARGET_ELEMENT_TYPES = VISUAL_ELEMENT_TYPES;

export function isRenderableEffect(definition: EffectDefinitionBase): definition is EffectDefinition {
  return 'renderer' in definition && typeof (definition as EffectDefinition).renderer === 'object';
}

/** The registered definition with its renderer; unknown types fail with "Unknown effect: {type}". */
export function getEffectDefinition(type: string): EffectDefinition {
  const definition = effectsRegistry.get(type);
  if (!isRenderableEffect(definition)) throw new Error(`Effect ${type} has no renderer`);
  return definition;
}

/** Every registered effect that can render, in registration order. */
export function getEffectDefinitions(): EffectDefinition[] {
  return effectsRegistry.getAll().filter(isRenderableEffect);
}
