/** The effect definition model: what a registered effect offers and the passes it turns into. */
import type { ParamDefinition, ParamValues } from '@/model/params/types';
import type { EffectPassDescriptor, EffectUniformValueDescriptor } from './compositor-types';

export type EffectUniformValue = EffectUniformValueDescriptor;
export type EffectPass = EffectPassDescriptor;

/** What a definition computes its passes from: parameter values and the size the effect applies at. */
export interface EffectPassContext {
  readonly effectParams: ParamValues;
  readonly width: number;
  readonly height: number;
}

export interface EffectRenderer {
  readonly passes: ReadonlyArray<{
    readonly shader: string;
    readonly uniforms: (context: EffectPassContext) => Readonly<Record<string, EffectUniformValue>>;
  }>;
  /** When present it replaces `passes`. */
  readonly buildPasses?: (context: EffectPassContext) => EffectPass[];
}

/** An effect definition as far as the model needs it: its parameters. */
export interface EffectDefinitionBase {
  readonly type: string;
  readonly name: string;
  readonly params: ReadonlyArray<ParamDefinition>;
}

export interface EffectDefinition extends EffectDefinitionBase {
  readonly keywords: ReadonlyArray<string>;
  readonly renderer: EffectRenderer;
}
