/** Reading mask parameters with their fallbacks, and the parameter definitions every kind shares. */
import type { ParamDefinition } from '@/model/params/types';
import type { ElementSize, FreeformPathPoint, MaskParams, StrokeAlign } from './types';

export function readNumber(params: MaskParams, key: string, fallback: number): number {
  const value = params[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

export function readString(params: MaskParams, key: string, fallback: string): string {
  const value = params[key];
  return typeof value === 'string' ? value : fallback;
}

export function readStrokeAlign(params: MaskParams): StrokeAlign {
  const value = params.strokeAlign;
  return value === 'inside' || value === 'outside' ? value : 'center';
}

/** Half of the stroke width inward or outward, by alignment. */
export function strokeOffset(params: MaskParams): number {
  const half = Math.max(0, readNumber(params, 'strokeWidth', 0)) / 2;
  const align = readStrokeAlign(params);
  return align === 'inside' ? -half : align === 'outside' ? half : 0;
}

/** The mask centre in an element-sized canvas. */
export function maskCenter(params: MaskParams, width: number, height: number): { x: number; y: number } {
  return { x: width / 2 + readNumber(params, 'centerX', 0) * width, y: height / 2 + readNumber(params, 'centerY', 0) * height };
}

function isPoint(value: unknown): value is FreeformPathPoint {
  if (value === null || typeof value !== 'object') return false;
  const p = value as Record<string, unknown>;
  return typeof p.id === 'string' && ['x', 'y', 'inX', 'inY', 'outX', 'outY'].every((k) => typeof p[k] === 'number' && Number.isFinite(p[k]));
}

/** The stored point list, or the older JSON text form; entries missing a typed field are dropped. */
export function readFreeformPath(value: unknown): FreeformPathPoint[] {
  let list: unknown = value;
  if (typeof value === 'string') {
    try {
      list = JSON.parse(value);
    } catch {
      return [];
    }
  }
  return Array.isArray(list) ? list.filter(isPoint) : [];
}

export const BASE_MASK_DEFAULTS = Object.freeze({
  feather: 0,
  inverted: false,
  strokeColor: '#ffffff',
  strokeWidth: 0,
  strokeAlign: 'center',
});

/** Appended after each kind's own fields when a definition is registered. */
export const BASE_MASK_PARAM_DEFINITIONS: ReadonlyArray<ParamDefinition> = Object.freeze([
  { key: 'feather', label: '羽化', type: 'number', default: 0, min: 0, max: 1000, step: 1, unit: 'percent' },
  { key: 'strokeWidth', label: '描边宽度', type: 'number', default: 0, min: 0, max: 100, step: 1, group: 'stroke' },
  { key: 'strokeColor', label: '描边颜色', type: 'color', default: '#ffffff', group: 'stroke' },
] as const);

const percent = { displayMultiplier: 100, step: 0.01 } as const;
export const POSITION_PARAM_DEFINITIONS: ReadonlyArray<ParamDefinition> = Object.freeze([
  { key: 'centerX', label: 'X', type: 'number', default: 0, min: -1, max: 1, ...percent },
  { key: 'centerY', label: 'Y', type: 'number', default: 0, min: -1, max: 1, ...percent },
] as const);
export const ROTATION_PARAM_DEFINITION: ParamDefinition = Object.freeze({ key: 'rotation', label: '旋转', type: 'number', default: 0, min: 0, max: 360, step: 1 });
export const SCALE_PARAM_DEFINITION: ParamDefinition = Object.freeze({ key: 'scale', label: '缩放', type: 'number', default: 1, min: 0.01, max: 5, ...percent });
export const WIDTH_PARAM_DEFINITION: ParamDefinition = Object.freeze({ key: 'width', label: 'W', type: 'number', default: 0.6, min: 0.01, ...percent });
export const HEIGHT_PARAM_DEFINITION: ParamDefinition = Object.freeze({ key: 'height', label: 'H', type: 'number', default: 0.6, min: 0.01, ...percent });

/** A usable element size: both sides finite and non-zero. */
export function knownSize(size: ElementSize | undefined): ElementSize | null {
  if (!size) return null;
  const width = Math.abs(size.width);
  const height = Math.abs(size.height);
  return Number.isFinite(width) && Number.isFinite(height) && width > 0 && height > 0 ? { width, height } : null;
}
