// The registry of graphic definitions by id, with the four default shapes.
import { DefinitionRegistry } from '@/model/params/registry';
import { DEFAULT_GRAPHICS } from './shapes';
import type { GraphicDefinition } from './types';

/**
 * A definition as the model needs it: its parameters. Definitions registered by the editor carry
 * keywords and a drawing too; the model's own fixtures may leave them out.
 */
export type GraphicDefinitionBase = Pick<GraphicDefinition, 'id' | 'name' | 'params'> & Partial<Pick<GraphicDefinition, 'keywords' | 'render'>>;

export const graphicsRegistry = new DefinitionRegistry<string, GraphicDefinitionBase>('graphic');

/** Registers rectangle, ellipse, polygon and star, in that order, keeping ids already present. */
export function registerDefaultGraphics(): void {
  for (const definition of DEFAULT_GRAPHICS) {
    if (!graphicsRegistry.has(definition.id)) graphicsRegistry.register({ key: definition.id, definition });
  }
}

const drawsNothing = () => {};

function complete(definition: GraphicDefinitionBase): GraphicDefinition {
  if (definition.keywords && definition.render) return definition as GraphicDefinition;
  return { ...definition, keywords: definition.keywords ?? [], render: definition.render ?? drawsNothing };
}

/** Registers the defaults first; an unknown id fails with "Unknown graphic: {id}". */
export function getGraphicDefinition({ definitionId }: { definitionId: string }): GraphicDefinition {
  registerDefaultGraphics();
  return complete(graphicsRegistry.get(definitionId));
}

/** Every registered definition, defaults first registered. */
export function getGraphicDefinitions(): GraphicDefinition[] {
  registerDefaultGraphics();
  return graphicsRegistry.getAll().map(complete);
}
