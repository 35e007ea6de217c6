import { describe, expect, it } from 'vitest';
import { scrubValue } from './scrub';

const ranges = [
  { from: 0, to: 1, pixelsPerUnit: 100 },
  { from: 1, to: 10, pixelsPerUnit: 10 },
];

describe('scrubValue', () => {
  it.each([
    ['plain, 1 per pixel', 5, 30, {}, 35],
    ['slow field, 100 px right', 0, 100, { sensitivity: 'slow' as const }, 50],
    ['left movement', 5, -30, {}, -25],
    ['clamped to the limits', 5, 100, { min: 0, max: 20 }, 20],
    ['start clamped first', 50, -10, { min: 0, max: 20 }, 10],
    ['ranges: 60 px up from 0.5', 0.5, 60, { ranges }, 2],
    ['ranges: 150 px up stops at the last edge', 0.5, 150, { ranges }, 10],
    ['ranges: 20 px down from 2', 2, -20, { ranges }, 0.9],
    ['ranges: down past the first edge stops at 0', 1, -500, { ranges }, 0],
    ['ranges: a value outside every range does not move', 20, 50, { ranges }, 20],
  ])('%s', (_name, start, px, options, expected) => {
    expect(scrubValue(start, px, options)).toBeCloseTo(expected, 9);
  });
});
