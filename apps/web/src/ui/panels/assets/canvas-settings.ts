// Pure rules of the settings view: preset labels, the dimension parser and the custom-size update.
import { MAX_CANVAS_SIDE, MIN_CANVAS_SIDE, isCanvasSide } from '@/model/project/canvas-size';
import type { TCanvasSize, TProjectSettings } from '@/model/project/types';

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

export function aspectLabel({ width, height }: TCanvasSize): string {
  const d = gcd(width, height) || 1;
  return `${width / d}:${height / d}`;
}

/**
 * A typed dimension: a finite number rounded to whole pixels that is a canvas side a project may
 * hold (even, 2 to 8192), else undefined.
 */
export function parseDimension(text: string): number | undefined {
  const trimmed = text.trim();
  if (!trimmed) return undefined;
  const value = Math.round(Number(trimmed));
  return isCanvasSide(value) ? value : undefined;
}

/** What the settings view says when it refuses a typed side (`label` names the field). */
export function dimensionRefusal(label: string, text: string): string {
  return `${label}须为 ${MIN_CANVAS_SIDE} 到 ${MAX_CANVAS_SIDE} 之间的偶数像素，“${text.trim()}”未采用`;
}

const sameSize = (a: TCanvasSize | null, b: TCanvasSize | null) => !!a && !!b && a.width === b.width && a.height === b.height;

/** The settings a preset choice writes, or null when nothing would change. */
export function presetUpdate(settings: TProjectSettings, preset: TCanvasSize): Partial<TProjectSettings> | null {
  if (settings.canvasSizeMode === 'preset' && sameSize(settings.canvasSize, preset)) return null;
  return { canvasSize: preset, canvasSizeMode: 'preset' };
}

/** The one settings update a custom size writes, or null when none of its three fields would change. */
export function customSizeUpdate(settings: TProjectSettings, size: TCanvasSize): Partial<TProjectSettings> | null {
  const update: { -readonly [K in keyof TProjectSettings]?: TProjectSettings[K] } = {};
  if (!sameSize(settings.canvasSize, size)) update.canvasSize = size;
  if (settings.canvasSizeMode !== 'custom') update.canvasSizeMode = 'custom';
  if (!sameSize(settings.lastCustomCanvasSize, size)) update.lastCustomCanvasSize = size;
  return Object.keys(update).length > 0 ? update : null;
}
