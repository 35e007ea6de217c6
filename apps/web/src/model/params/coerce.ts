import { snapToStep } from '@/base/utils/math';
import type { ChannelLayout, NumberParamDefinition, ParamDefinition, ParamValue } from './types';

export function coerceNumber(definition: NumberParamDefinition, value: number): number {
  const snapped = snapToStep(value, definition.step);
  const upper = definition.max ?? Number.POSITIVE_INFINITY;
  return Math.min(upper, Math.max(definition.min, snapped));
}

/** A candidate value made acceptable for the parameter, or undefined when it cannot be. */
export function coerceParamValue(definition: ParamDefinition, value: unknown): ParamValue | undefined {
  switch (definition.type) {
    case 'number':
      if (typeof value !== 'number' || !Number.isFinite(value)) return undefined;
      return coerceNumber(definition, value);
    case 'boolean':
      return typeof value === 'boolean' ? value : undefined;
    case 'color':
    case 'text':
    case 'font':
      return typeof value === 'string' ? value : undefined;
    case 'select':
      return typeof value === 'string' && definition.options.some((o) => o.value === value) ? value : undefined;
  }
}

export const COLOR_CHANNEL_LAYOUT: ChannelLayout = Object.freeze({
  kind: 'composite',
  components: Object.freeze(
    ['r', 'g', 'b', 'a'].map((key) => Object.freeze({ key, valueKind: 'scalar' as const, defaultInterpolation: 'linear' as const })),
  ),
  sharedEasing: true,
});
const SCALAR_LAYOUT: ChannelLayout = Object.freeze({ kind: 'leaf', valueKind: 'scalar', defaultInterpolation: 'linear' });
const DISCRETE_LAYOUT: ChannelLayout = Object.freeze({ kind: 'leaf', valueKind: 'discrete', defaultInterpolation: 'hold' });

export function getChannelLayout(definition: ParamDefinition): ChannelLayout {
  if (definition.channels) return definition.channels;
  if (definition.type === 'number') return SCALAR_LAYOUT;
  if (definition.type === 'color') return COLOR_CHANNEL_LAYOUT;
  return DISCRETE_LAYOUT;
}

export type ParamValueKind = 'color' | 'number' | 'discrete';

export function getParamValueKind(definition: ParamDefinition): ParamValueKind {
  const layout = getChannelLayout(definition);
  if (layout.kind === 'composite') return 'color';
  return layout.valueKind === 'scalar' ? 'number' : 'discrete';
}

export function getParamDefaultInterpolation(definition: ParamDefinition): 'linear' | 'hold' {
  const layout = getChannelLayout(definition);
  return layout.kind === 'leaf' ? layout.defaultInterpolation : layout.components[0].defaultInterpolation;
}

export function getParamNumericRange(definition: ParamDefinition): { min: number; max?: number; step: number } | undefined {
  if (definition.type !== 'number') return undefined;
  return { min: definition.min, max: definition.max, step: definition.step };
}

/** The primary component of a layout: "value" for leaves, the first component ("r") otherwise. */
export function getLayoutComponentKeys(layout: ChannelLayout): string[] {
  return layout.kind === 'leaf' ? ['value'] : layout.components.map((c) => c.key);
}
