/** The page's one registry of mask definitions, with default instances for the add-mask menu. */
import { DefinitionRegistry } from '@/params/registry';
import { generateUUID } from '@/utils/uuid';
import type { Mask } from '@/timeline/types';
import { buildDefaultMaskDefinitions } from './definitions';
import { BASE_MASK_PARAM_DEFINITIONS } from './params';
import { basicTextMaskLayout, type MeasuredTextBlock, type TextMaskLayoutFunctions } from './text-layout';
import { createTextMaskRenderer, type TextMaskRenderer } from './text-mask';
import type { ElementSize, MaskDefinition, MaskParams } from './types';

export const masksRegistry = new DefinitionRegistry<string, MaskDefinition>('mask');

let textRenderer: TextMaskRenderer = createTextMaskRenderer(basicTextMaskLayout);

/**
 * Registers the nine kinds in menu order, skipping registered types; each gets the shared feather
 * and stroke fields after its own. `textLayout` hands in the editor's text layout functions.
 */
export function registerDefaultMasks({ textLayout }: { textLayout?: TextMaskLayoutFunctions<MeasuredTextBlock> } = {}): void {
  if (textLayout) textRenderer = createTextMaskRenderer(textLayout);
  const text: TextMaskRenderer = {
    draw: (args) => textRenderer.draw(args),
    drawStroke: (args) => textRenderer.drawStroke(args),
    measure: (args) => textRenderer.measure(args),
  };
  for (const definition of buildDefaultMaskDefinitions({ text })) {
    if (masksRegistry.has(definition.type)) continue;
    masksRegistry.register({ key: definition.type, definition: { ...definition, params: [...definition.params, ...BASE_MASK_PARAM_DEFINITIONS] } });
  }
}

export function getMaskDefinition(type: string): MaskDefinition {
  return masksRegistry.get(type);
}

export function getMaskDefinitionsForMenu(): MaskDefinition[] {
  return masksRegistry.getAll();
}

/** A new mask of a registered kind sized for the element (or for an unknown size). */
export function buildDefaultMaskInstance({ maskType, elementSize }: { maskType: string; elementSize?: ElementSize }): Mask {
  const definition = getMaskDefinition(maskType);
  return { id: generateUUID(), type: maskType, params: definition.buildDefault({ elementSize }) };
}

export function isMaskActive(definition: MaskDefinition, params: MaskParams): boolean {
  return definition.isActive ? definition.isActive(params) : true;
}

/** The measured size of a text mask at scale 1, for handles and snapping. */
export function measureTextMask(args: Parameters<TextMaskRenderer['measure']>[0]): { width: number; height: number } {
  return textRenderer.measure(args);
}
