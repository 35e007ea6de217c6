import { DefinitionRegistry } from '@/params/registry';
import type { ParamDefinition } from '@/params/types';

/** An effect definition as far as the model needs it: its parameters. */
export interface EffectDefinitionBase {
  readonly type: string;
  readonly name: string;
  readonly params: ReadonlyArray<ParamDefinition>;
}

export const effectsRegistry = new DefinitionRegistry<string, EffectDefinitionBase>('effect');
