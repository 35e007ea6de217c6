/** Registers the shipped effects; idempotent, so the core and the animation targets may both call it. */
import { blurEffectDefinition } from './blur';
import { effectsRegistry } from './registry';
import type { EffectDefinition } from './types';

export const DEFAULT_EFFECT_DEFINITIONS: ReadonlyArray<EffectDefinition> = [blurEffectDefinition];

export function registerDefaultEffects(): void {
  for (const definition of DEFAULT_EFFECT_DEFINITIONS) {
    if (!effectsRegistry.has(definition.type)) effectsRegistry.register({ key: definition.type, definition });
  }
}
