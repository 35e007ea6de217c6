// Graphic parameter values: defaults, overlays and values animated at a time.
import { resolveGraphicParamsAtTime } from '@/model/animation/evaluate';
import type { ParamValue } from '@/model/params/types';
import type { GraphicElement } from '@/model/timeline/types';
import { getGraphicDefinition } from './registry';
import type { GraphicDefinition, GraphicInstance } from './types';

export function buildDefaultGraphicInstance({ definitionId }: { definitionId: string }): GraphicInstance {
  const definition = getGraphicDefinition({ definitionId });
  return { definitionId, params: Object.fromEntries(definition.params.map((p) => [p.key, p.default])) };
}

/** The definition's defaults overlaid with the given values (undefined values keep the default). */
export function resolveGraphicParams({
  definition,
  params,
}: {
  definition: Pick<GraphicDefinition, 'params'>;
  params?: Readonly<Record<string, ParamValue | undefined>>;
}): Record<string, ParamValue> {
  const resolved: Record<string, ParamValue> = {};
  for (const p of definition.params) resolved[p.key] = p.default;
  for (const [key, value] of Object.entries(params ?? {})) if (value !== undefined) resolved[key] = value;
  return resolved;
}

/** The element's parameters with its keyframes evaluated at the local time (ticks). */
export function resolveGraphicElementParamsAtTime({
  element,
  localTime,
}: {
  element: Pick<GraphicElement, 'definitionId' | 'params' | 'animations'>;
  localTime: number;
}): Record<string, ParamValue> {
  const definition = getGraphicDefinition({ definitionId: element.definitionId });
  // Only the shape's own parameters: transform and opacity belong to the compositor.
  const own = Object.fromEntries(definition.params.map((p) => [p.key, element.params[p.key]]));
  const base = resolveGraphicParams({ definition, params: own });
  return resolveGraphicParamsAtTime(base, definition.params, element.animations, localTime);
}
