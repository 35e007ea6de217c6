import { describe, expect, it } from 'vitest';
import { isColorSelected, isCustomColorSelected, SOLID_COLORS } from './background';

describe('background choices', () => {
  it('has white, black and 22 families of 11 lower-case hex shades', () => {
    expect(SOLID_COLORS).toHaveLength(2 + 22 * 11);
    expect(SOLID_COLORS.slice(0, 2)).toEqual(['#ffffff', '#000000']);
    expect(SOLID_COLORS.every((c) => /^#[0-9a-f]{6}$/.test(c))).toBe(true);
  });

  it('outlines a palette entry typed in capitals, not the custom swatch', () => {
    const background = { type: 'color' as const, color: SOLID_COLORS[30].toUpperCase() };
    expect(isColorSelected(background, SOLID_COLORS[30])).toBe(true);
    expect(isCustomColorSelected(background, SOLID_COLORS)).toBe(false);
    expect(isCustomColorSelected({ type: 'color', color: '#123457' }, SOLID_COLORS)).toBe(true);
    expect(isCustomColorSelected({ type: 'blur', blurIntensity: 100 }, SOLID_COLORS)).toBe(false);
  });
});
