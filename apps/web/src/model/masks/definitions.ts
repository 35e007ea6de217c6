/** The nine mask definitions: fields, features, coverage and stroke renderers, activity and defaults. */
import type { ParamDefinition } from '@/model/params/types';
import { buildFreeformPath, drawFreeformStroke, isFreeformActive } from './freeform';
import {
  BASE_MASK_DEFAULTS,
  HEIGHT_PARAM_DEFINITION,
  knownSize,
  POSITION_PARAM_DEFINITIONS,
  ROTATION_PARAM_DEFINITION,
  SCALE_PARAM_DEFINITION,
  WIDTH_PARAM_DEFINITION,
} from './params';
import { buildBoxBodyPath, buildBoxStrokePath, type BoxShape } from './shapes';
import { buildSplitFastPath, buildSplitStrokePath, drawSplitFeathered } from './split';
import { boxInteraction, freeformInteraction, splitInteraction, textInteraction } from './interaction';
import { isTextMaskActive, type TextMaskRenderer } from './text-mask';
import type { ElementSize, MaskDefinition, MaskSizeMode } from './types';

const positioned = { centerX: 0, centerY: 0, rotation: 0 };

/** A centred square of 0.6 x the shorter element side, as fractions of each side (0.6 when unknown). */
export function defaultBoxSize(elementSize: ElementSize | undefined): { width: number; height: number } {
  const size = knownSize(elementSize);
  if (!size) return { width: 0.6, height: 0.6 };
  const side = 0.6 * Math.min(size.width, size.height);
  return { width: side / size.width, height: side / size.height };
}

/** The band spans the element's diagonal so it still covers the element when rotated. */
export function defaultBandWidth(elementSize: ElementSize | undefined): number {
  const size = knownSize(elementSize);
  if (!size) return Math.SQRT2;
  return Math.max(Math.hypot(size.width, size.height) / size.width, 1);
}

function boxDefinition(type: BoxShape, name: string, sizeMode: MaskSizeMode): MaskDefinition {
  const sizeParams: ParamDefinition[] =
    sizeMode === 'height-only' ? [HEIGHT_PARAM_DEFINITION] : [WIDTH_PARAM_DEFINITION, HEIGHT_PARAM_DEFINITION];
  return {
    type,
    name,
    features: { hasPosition: true, hasRotation: true, sizeMode },
    params: [...POSITION_PARAM_DEFINITIONS, ...sizeParams, ROTATION_PARAM_DEFINITION, SCALE_PARAM_DEFINITION],
    renderer: {
      body: { kind: 'fillPath', buildPath: (args) => buildBoxBodyPath(type, args) },
      stroke: { kind: 'strokeFromPath', buildStrokePath: (args) => buildBoxStrokePath(type, args) },
    },
    ...boxInteraction(type, sizeMode),
    buildDefault: ({ elementSize }) => ({
      ...BASE_MASK_DEFAULTS,
      ...positioned,
      ...(type === 'cinematic-bars' ? { width: defaultBandWidth(elementSize), height: 0.6 } : defaultBoxSize(elementSize)),
      scale: 1,
    }),
  };
}

const splitDefinition: MaskDefinition = {
  type: 'split',
  name: 'Split',
  features: { hasPosition: true, hasRotation: true, sizeMode: 'none' },
  params: [...POSITION_PARAM_DEFINITIONS, ROTATION_PARAM_DEFINITION],
  renderer: {
    body: { kind: 'drawWithFeather', draw: drawSplitFeathered, buildFastPath: buildSplitFastPath },
    stroke: { kind: 'strokeFromPath', buildStrokePath: buildSplitStrokePath },
  },
  ...splitInteraction,
  buildDefault: () => ({ ...BASE_MASK_DEFAULTS, ...positioned }),
};

const select = (key: string, label: string, values: string[]): ParamDefinition => ({
  key,
  label,
  type: 'select',
  default: values[0],
  keyframable: false,
  options: values.map((value) => ({ value, label: value })),
});

function textDefinition(renderer: TextMaskRenderer): MaskDefinition {
  return {
    type: 'text',
    name: 'Text',
    features: { hasPosition: true, hasRotation: true, sizeMode: 'uniform' },
    params: [
      { key: 'content', label: '内容', type: 'text', default: 'Mask', keyframable: false },
      { key: 'fontFamily', label: '字体', type: 'font', default: 'Arial', keyframable: false },
      { key: 'fontSize', label: '大小', type: 'number', default: 15, min: 5, max: 300, step: 1 },
      select('fontWeight', '字重', ['normal', 'bold']),
      select('fontStyle', '字体样式', ['normal', 'italic']),
      select('textDecoration', '文本装饰', ['none', 'underline', 'line-through']),
      { key: 'letterSpacing', label: '间距', type: 'number', default: 0, min: -100, max: 500, step: 1 },
      { key: 'lineHeight', label: '行高', type: 'number', default: 1.2, min: 0.1, max: 10, step: 0.1 },
      ...POSITION_PARAM_DEFINITIONS,
      ROTATION_PARAM_DEFINITION,
      SCALE_PARAM_DEFINITION,
    ],
    renderer: {
      body: { kind: 'drawOpaque', draw: renderer.draw },
      stroke: { kind: 'renderStroke', draw: renderer.drawStroke },
    },
    isActive: isTextMaskActive,
    ...textInteraction(renderer.measureForHandles),
    buildDefault: () => ({
      ...BASE_MASK_DEFAULTS,
      content: 'Mask',
      fontSize: 15,
      fontFamily: 'Arial',
      fontWeight: 'normal',
      fontStyle: 'normal',
      textDecoration: 'none',
      letterSpacing: 0,
      lineHeight: 1.2,
      ...positioned,
      scale: 1,
    }),
  };
}

const freeformDefinition: MaskDefinition = {
  type: 'freeform',
  name: 'Pen tool',
  features: { hasPosition: true, hasRotation: true, sizeMode: 'uniform' },
  params: [...POSITION_PARAM_DEFINITIONS, ROTATION_PARAM_DEFINITION, SCALE_PARAM_DEFINITION],
  renderer: {
    body: { kind: 'fillPath', buildPath: buildFreeformPath },
    stroke: { kind: 'renderStroke', draw: drawFreeformStroke },
  },
  isActive: isFreeformActive,
  ...freeformInteraction,
  buildDefault: () => ({ ...BASE_MASK_DEFAULTS, path: [], closed: false, ...positioned, scale: 1 }),
};

/** In registration order, which is also the add-mask menu's order. */
export function buildDefaultMaskDefinitions({ text }: { text: TextMaskRenderer }): MaskDefinition[] {
  return [
    splitDefinition,
    boxDefinition('cinematic-bars', 'Cinematic Bars', 'height-only'),
    boxDefinition('rectangle', 'Rectangle', 'width-height'),
    boxDefinition('ellipse', 'Ellipse', 'width-height'),
    boxDefinition('heart', 'Heart', 'width-height'),
    boxDefinition('diamond', 'Diamond', 'width-height'),
    boxDefinition('star', 'Star', 'width-height'),
    textDefinition(text),
    freeformDefinition,
  ];
}
