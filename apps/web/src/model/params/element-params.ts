import { deepFreeze } from '@/base/utils/freeze';
import { DefinitionRegistry } from './registry';
import type { ParamDefinition, ParamValue, ParamValues } from './types';

export const BLEND_MODES = deepFreeze([
  { value: 'normal', label: '正常' },
  { value: 'darken', label: '变暗' },
  { value: 'multiply', label: '正片叠底' },
  { value: 'color-burn', label: '颜色加深' },
  { value: 'lighten', label: '变亮' },
  { value: 'screen', label: '滤色' },
  { value: 'plus-lighter', label: '更亮' },
  { value: 'color-dodge', label: '颜色减淡' },
  { value: 'overlay', label: '叠加' },
  { value: 'soft-light', label: '柔光' },
  { value: 'hard-light', label: '强光' },
  { value: 'difference', label: '差值' },
  { value: 'exclusion', label: '排除' },
  { value: 'hue', label: '色相' },
  { value: 'saturation', label: '饱和度' },
  { value: 'color', label: '颜色' },
  { value: 'luminosity', label: '亮度' },
] as const);
export type BlendMode = (typeof BLEND_MODES)[number]['value'];

export const MIN_TRANSFORM_SCALE = 0.01;
export const VOLUME_DB_MIN = -60;
export const VOLUME_DB_MAX = 20;

export const VISUAL_PARAMS: ReadonlyArray<ParamDefinition> = deepFreeze([
  { key: 'transform.positionX', label: 'X 位置', type: 'number', default: 0, min: -100000, step: 1 },
  { key: 'transform.positionY', label: 'Y 位置', type: 'number', default: 0, min: -100000, step: 1 },
  { key: 'transform.scaleX', label: 'X 缩放', type: 'number', default: 1, min: MIN_TRANSFORM_SCALE, step: 0.01 },
  { key: 'transform.scaleY', label: 'Y 缩放', type: 'number', default: 1, min: MIN_TRANSFORM_SCALE, step: 0.01 },
  { key: 'transform.rotate', label: '旋转', type: 'number', default: 0, min: -360, max: 360, step: 1 },
  { key: 'opacity', label: '不透明度', type: 'number', default: 1, min: 0, max: 1, step: 0.01 },
  { key: 'blendMode', label: '混合模式', type: 'select', default: 'normal', options: BLEND_MODES, keyframable: false },
]);

export const AUDIO_PARAMS: ReadonlyArray<ParamDefinition> = deepFreeze([
  { key: 'volume', label: '音量', type: 'number', default: 0, min: VOLUME_DB_MIN, max: VOLUME_DB_MAX, step: 0.01 },
  { key: 'muted', label: '静音', type: 'boolean', default: false, keyframable: false },
]);

const whenBackground = [{ param: 'background.enabled', equals: true }] as const;

export const TEXT_PARAMS: ReadonlyArray<ParamDefinition> = deepFreeze([
  { key: 'content', label: '内容', type: 'text', default: 'Default text', keyframable: false },
  { key: 'fontFamily', label: '字体', type: 'font', default: 'Arial', keyframable: false },
  { key: 'fontSize', label: '字号', type: 'number', default: 15, min: 1, step: 1 },
  { key: 'color', label: '颜色', type: 'color', default: '#ffffff' },
  { key: 'strokeColor', label: '描边颜色', type: 'color', default: '#000000', group: 'stroke' },
  { key: 'strokeWidth', label: '描边宽度', type: 'number', default: 0, min: 0, step: 0.1, group: 'stroke' },
  {
    key: 'textAlign',
    label: '文本对齐',
    type: 'select',
    default: 'center',
    keyframable: false,
    options: [
      { value: 'left', label: '左对齐' },
      { value: 'center', label: '居中' },
      { value: 'right', label: '右对齐' },
    ],
  },
  {
    key: 'fontWeight',
    label: '字重',
    type: 'select',
    default: 'normal',
    keyframable: false,
    options: [
      { value: 'normal', label: '正常' },
      { value: 'bold', label: '粗体' },
    ],
  },
  {
    key: 'fontStyle',
    label: '字体样式',
    type: 'select',
    default: 'normal',
    keyframable: false,
    options: [
      { value: 'normal', label: '正常' },
      { value: 'italic', label: '斜体' },
    ],
  },
  {
    key: 'textDecoration',
    label: '文本装饰',
    type: 'select',
    default: 'none',
    keyframable: false,
    options: [
      { value: 'none', label: '无' },
      { value: 'underline', label: '下划线' },
      { value: 'line-through', label: '删除线' },
    ],
  },
  { key: 'letterSpacing', label: '字间距', type: 'number', default: 0, min: -100, step: 0.1 },
  { key: 'lineHeight', label: '行高', type: 'number', default: 1.2, min: 0.1, step: 0.1 },
  { key: 'background.enabled', label: '背景启用', type: 'boolean', default: false, keyframable: false },
  { key: 'background.color', label: '背景颜色', type: 'color', default: '#000000', dependencies: whenBackground },
  { key: 'background.cornerRadius', label: '背景圆角', type: 'number', default: 0, min: 0, max: 100, step: 1, dependencies: whenBackground },
  { key: 'background.paddingX', label: '背景内边距 X', type: 'number', default: 30, min: 0, step: 1, dependencies: whenBackground },
  { key: 'background.paddingY', label: '背景内边距 Y', type: 'number', default: 42, min: 0, step: 1, dependencies: whenBackground },
  { key: 'background.offsetX', label: '背景偏移 X', type: 'number', default: 0, min: -100000, step: 1, dependencies: whenBackground },
  { key: 'background.offsetY', label: '背景偏移 Y', type: 'number', default: 0, min: -100000, step: 1, dependencies: whenBackground },
]);

export type ParamElementKind = 'video' | 'image' | 'text' | 'sticker' | 'graphic' | 'audio' | 'effect';

/** Parameter sets by element kind, in order. Effect elements hold their effect's parameters. */
export const ELEMENT_PARAM_SETS: Readonly<Record<ParamElementKind, ReadonlyArray<ParamDefinition>>> = deepFreeze({
  video: [...VISUAL_PARAMS, ...AUDIO_PARAMS],
  image: [...VISUAL_PARAMS],
  text: [...TEXT_PARAMS, ...VISUAL_PARAMS],
  sticker: [...VISUAL_PARAMS],
  graphic: [...VISUAL_PARAMS],
  audio: [...AUDIO_PARAMS],
  effect: [],
});

/** A registered element parameter, optionally with its own reader and writer. */
export interface ElementParamEntry {
  readonly definition: ParamDefinition;
  readonly read?: (params: ParamValues) => ParamValue | undefined;
  readonly write?: (params: ParamValues, value: ParamValue) => ParamValues;
}

export const elementParamRegistry = new DefinitionRegistry<string, ElementParamEntry>('element params');
for (const definition of [...VISUAL_PARAMS, ...AUDIO_PARAMS, ...TEXT_PARAMS]) {
  elementParamRegistry.register({ key: definition.key, definition: { definition } });
}

export function getElementParamDefinitions(kind: ParamElementKind): ReadonlyArray<ParamDefinition> {
  return ELEMENT_PARAM_SETS[kind] ?? [];
}

export function findElementParamDefinition(kind: ParamElementKind, key: string): ParamDefinition | undefined {
  return getElementParamDefinitions(kind).find((d) => d.key === key);
}

/** The element's value of a parameter: its own reader, else the stored value, else the default. */
export function readElementParam(params: ParamValues | undefined, key: string): ParamValue | undefined {
  const entry = elementParamRegistry.has(key) ? elementParamRegistry.get(key) : undefined;
  if (entry?.read) return entry.read(params ?? {});
  const stored = params?.[key];
  return stored !== undefined ? stored : entry?.definition.default;
}

export function writeElementParam(params: ParamValues, key: string, value: ParamValue): ParamValues {
  const entry = elementParamRegistry.has(key) ? elementParamRegistry.get(key) : undefined;
  if (entry?.write) return entry.write(params, value);
  return { ...params, [key]: value };
}

export function buildDefaultParamValues(definitions: ReadonlyArray<ParamDefinition>): Record<string, ParamValue> {
  const values: Record<string, ParamValue> = {};
  for (const d of definitions) values[d.key] = d.default;
  return values;
}
