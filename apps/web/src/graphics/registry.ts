import { DefinitionRegistry } from '@/params/registry';
import type { ParamDefinition } from '@/params/types';

/** A graphic definition as far as the model needs it: its parameters. */
export interface GraphicDefinitionBase {
  readonly id: string;
  readonly name: string;
  readonly params: ReadonlyArray<ParamDefinition>;
}

export const graphicsRegistry = new DefinitionRegistry<string, GraphicDefinitionBase>('graphic');
