import {
  coerceParamValue,
  getChannelLayout,
  getParamDefaultInterpolation,
  getParamNumericRange,
} from '@/model/params/coerce';
import { findElementParamDefinition, readElementParam } from '@/model/params/element-params';
import { featureKinds } from '@/model/params/feature-kinds';
import type { ChannelLayout, ParamDefinition, ParamValue } from '@/model/params/types';
import { isVisualElement, type TimelineElement } from '@/model/timeline/types';
import { parseEffectParamPath, parseGraphicParamPath } from './paths';

export interface AnimationPathDescriptor {
  readonly propertyPath: string;
  readonly source: 'element' | 'graphic' | 'effect';
  readonly definition: ParamDefinition;
  readonly channelLayout: ChannelLayout;
  readonly defaultInterpolation: 'linear' | 'hold';
  /** Numeric range of leaf number parameters, under component key "value". */
  readonly numericRanges?: Readonly<Record<string, { min: number; max?: number; step: number }>>;
  coerceValue(value: unknown): ParamValue | undefined;
  getBaseValue(): ParamValue;
  /** The element with the coerced base value written; unchanged when the value is unacceptable. */
  setBaseValue(value: unknown): TimelineElement;
}

function describe(
  propertyPath: string,
  source: AnimationPathDescriptor['source'],
  definition: ParamDefinition,
  element: TimelineElement,
  read: () => ParamValue,
  write: (value: ParamValue) => TimelineElement,
): AnimationPathDescriptor {
  const layout = getChannelLayout(definition);
  const range = getParamNumericRange(definition);
  return {
    propertyPath,
    source,
    definition,
    channelLayout: layout,
    defaultInterpolation: getParamDefaultInterpolation(definition),
    ...(range && layout.kind === 'leaf' ? { numericRanges: { value: range } } : {}),
    coerceValue: (value) => coerceParamValue(definition, value),
    getBaseValue: read,
    setBaseValue: (value) => {
      const coerced = coerceParamValue(definition, value);
      return coerced === undefined ? element : write(coerced);
    },
  };
}

/** Which parameter an animation path animates on this element, if any. */
export function resolveAnimationTarget(element: TimelineElement, propertyPath: string): AnimationPathDescriptor | undefined {
  const own = findElementParamDefinition(element.type, propertyPath);
  if (own) {
    if (own.keyframable === false) return undefined;
    return describe(
      propertyPath,
      'element',
      own,
      element,
      () => readElementParam(element.params, own.key) ?? own.default,
      (value) => ({ ...element, params: { ...element.params, [own.key]: value } }) as TimelineElement,
    );
  }

  const graphicPath = parseGraphicParamPath(propertyPath);
  if (graphicPath && element.type === 'graphic' && featureKinds().graphics.has(element.definitionId)) {
    const definition = featureKinds().graphics.get(element.definitionId).params.find((d) => d.key === graphicPath.paramKey);
    if (!definition || definition.keyframable === false) return undefined;
    return describe(
      propertyPath,
      'graphic',
      definition,
      element,
      () => element.params[definition.key] ?? definition.default,
      (value) => ({ ...element, params: { ...element.params, [definition.key]: value } }),
    );
  }

  const effectPath = parseEffectParamPath(propertyPath);
  if (effectPath && isVisualElement(element)) {
    const effect = element.effects?.find((e) => e.id === effectPath.effectId);
    const effects = effect && featureKinds().effects;
    if (!effect || !effects || !effects.has(effect.type)) return undefined;
    const definition = effects.get(effect.type).params.find((d) => d.key === effectPath.paramKey);
    if (!definition || definition.keyframable === false) return undefined;
    return describe(
      propertyPath,
      'effect',
      definition,
      element,
      () => effect.params[definition.key] ?? definition.default,
      (value) =>
        ({
          ...element,
          effects: element.effects?.map((e) => (e.id === effect.id ? { ...e, params: { ...e.params, [definition.key]: value } } : e)),
        }) as TimelineElement,
    );
  }
  return undefined;
}
