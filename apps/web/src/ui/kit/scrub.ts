/**
 * The number field's scrub arithmetic: from a start value and the pointer's accumulated horizontal
 * movement to a value. Pure, so the field only feeds it movements.
 */
import { clamp } from '@/base/utils/math';

export interface ScrubRange {
  from: number;
  to: number;
  pixelsPerUnit: number;
}

export type ScrubSensitivity = 'normal' | 'slow';

export interface ScrubOptions {
  sensitivity?: ScrubSensitivity;
  ranges?: readonly ScrubRange[];
  min?: number;
  max?: number;
}

const SENSITIVITY: Record<ScrubSensitivity, number> = { normal: 1, slow: 0.5 };

function limit(value: number, min?: number, max?: number): number {
  return clamp(value, min ?? -Infinity, max ?? Infinity);
}

/**
 * Without ranges the value moves by `movementPx × sensitivity`. With ranges the movement is spent
 * range by range: in the range that holds the value in the moving direction the value advances at
 * that range's rate up to its edge, and what is left continues in the next range; the walk stops
 * where no range holds the value. Start and result are clamped to `min`/`max`.
 */
export function scrubValue(start: number, movementPx: number, options: ScrubOptions = {}): number {
  const { ranges, min, max } = options;
  const factor = SENSITIVITY[options.sensitivity ?? 'normal'];
  let value = limit(start, min, max);
  if (!ranges || ranges.length === 0) return limit(value + movementPx * factor, min, max);
  let remaining = Math.abs(movementPx * factor);
  const up = movementPx > 0;
  for (let guard = 0; remaining > 0 && guard < ranges.length + 1; guard += 1) {
    const range = ranges.find((r) => (up ? r.from <= value && value < r.to : r.from < value && value <= r.to));
    if (!range || !(range.pixelsPerUnit > 0)) break;
    const edge = up ? range.to : range.from;
    const needed = Math.abs(edge - value) * range.pixelsPerUnit;
    if (remaining >= needed) {
      value = edge;
      remaining -= needed;
    } else {
      value += ((up ? 1 : -1) * remaining) / range.pixelsPerUnit;
      remaining = 0;
    }
  }
  return limit(value, min, max);
}
