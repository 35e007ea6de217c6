import { describe, expect, it } from 'vitest';
import { parseGradient, splitCssLayers } from '@/base/gradients';
import { tabBarFades } from './AssetsPanel';
import { PATTERN_CRAFT_GRADIENTS, SYNTAX_UI_GRADIENTS } from './galleries';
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

describe('gradient galleries', () => {
  it.each([
    ['图案工艺', PATTERN_CRAFT_GRADIENTS, 22],
    ['Syntax UI', SYNTAX_UI_GRADIENTS, 11],
  ])('%s holds distinct entries that the painter parses as gradients', (_name, entries, count) => {
    expect(entries).toHaveLength(count);
    expect(new Set(entries).size).toBe(count);
    for (const entry of entries) {
      for (const layer of splitCssLayers(entry)) expect(() => parseGradient({ code: layer })).not.toThrow();
    }
  });

  it('layers radial glows over a linear wash in every pattern', () => {
    for (const entry of PATTERN_CRAFT_GRADIENTS) {
      const types = splitCssLayers(entry).flatMap((layer) => parseGradient({ code: layer }).map((g) => g.type));
      expect(types).toEqual(['radial-gradient', 'radial-gradient', 'linear-gradient']);
    }
  });
});

describe('assets tab bar fades', () => {
  it.each([
    [{ scrollTop: 0, scrollHeight: 400, clientHeight: 400 }, { top: false, bottom: false }],
    [{ scrollTop: 0, scrollHeight: 500, clientHeight: 400 }, { top: false, bottom: true }],
    [{ scrollTop: 99.5, scrollHeight: 500, clientHeight: 400 }, { top: true, bottom: false }],
    [{ scrollTop: 50, scrollHeight: 500, clientHeight: 400 }, { top: true, bottom: true }],
  ])('%j shows %j', (metrics, fades) => expect(tabBarFades(metrics)).toEqual(fades));
});
