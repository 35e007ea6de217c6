/** The page's one registry of mask definitions, with default instances for the add-mask menu. */
import { DefinitionRegistry } from '@/model/params/registry';
import { generateUUID } from '@/base/utils/uuid';
import type { Mask } from '@/model/timeline/types';
import { buildDefaultMaskDefinitions } from './definitions';
import { BASE_MASK_PARAM_DEFINITIONS } from './params';
import { createTextMaskRenderer, type MeasuredTextBlock, type TextMaskLayoutFunctions, type TextMaskRenderer } from './text-mask';
import type { ElementSize, MaskDefinition, MaskParams } from './types';

export const masksRegistry = new DefinitionRegistry<string, MaskDefinition>('mask');

let textRenderer: TextMaskRenderer | null = null;

function currentTextRenderer(): TextMaskRenderer {
  if (!textRenderer) throw new Error('Text masks need a text layout: call registerDefaultMasks({ textLayout })');
  return textRenderer;
}

/**
 * Registers the nine kinds in menu order, skipping registered types; each gets the shared feather
 * and stroke fields after its own. `textLayout` hands in the editor's text layout functions; a
 * later call replaces them.
 */
export function registerDefaultMasks({ textLayout }: { textLayout: TextMaskLayoutFunctions<MeasuredTextBlock> }): void {
  textRenderer = createTextMaskRenderer(textLayout);
  const text: TextMaskRenderer = {
    draw: (args) => currentTextRenderer().draw(args),
    drawStroke: (args) => currentTextRenderer().drawStroke(args),
    measure: (args) => currentTextRenderer().measure(args),
    measureForHandles: (params, canvasHeight) => currentTextRenderer().measureForHandles(params, canvasHeight),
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
  return currentTextRenderer().measure(args);
}
