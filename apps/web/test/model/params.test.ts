import { describe, expect, it } from 'vitest';
import { coerceParamValue, getChannelLayout, getParamDefaultInterpolation, getParamValueKind } from '@/model/params/coerce';
import { composeColor, decomposeColor } from '@/model/params/color';
import { ELEMENT_PARAM_SETS, elementParamRegistry, findElementParamDefinition } from '@/model/params/element-params';
import { DefinitionRegistry } from '@/model/params/registry';
import type { ParamDefinition } from '@/model/params/types';

const def = (key: string): ParamDefinition => elementParamRegistry.get(key).definition;

describe('parameter coercion', () => {
  it.each([
    ['opacity', 0.123, 0.12],
    ['opacity', 2, 1],
    ['opacity', -1, 0],
    ['opacity', 'x', undefined],
    ['opacity', Number.NaN, undefined],
    ['fontSize', 0, 1],
    ['fontSize', 12.5, 13],
    ['volume', -70, -60],
    ['volume', 25, 20],
    ['volume', -3.456, -3.46],
    ['strokeWidth', 0.36, 0.4],
    ['transform.rotate', 400, 360],
    ['transform.positionX', 1e9, 1e9],
    ['transform.scaleX', 0, 0.01],
    ['lineHeight', 0.3, 0.3],
    ['volume', Infinity, undefined],
    ['volume', -Infinity, undefined],
    ['transform.positionX', Infinity, undefined],
    ['opacity', NaN, undefined],
    ['muted', true, true],
    ['muted', 1, undefined],
    ['color', '#123456', '#123456'],
    ['color', 5, undefined],
    ['blendMode', 'screen', 'screen'],
    ['blendMode', 'glow', undefined],
    ['textAlign', 'justify', undefined],
  ])('%s <- %s gives %s', (key, value, expected) => {
    expect(coerceParamValue(def(key), value)).toBe(expected);
  });

  it('leaves a value unsnapped when the step is not positive', () => {
    const d: ParamDefinition = { key: 'k', label: 'k', type: 'number', default: 0, min: 0, step: 0 };
    expect(coerceParamValue(d, 0.123456)).toBe(0.123456);
  });

  it('derives channel layouts and value kinds', () => {
    expect(getParamValueKind(def('color'))).toBe('color');
    expect(getChannelLayout(def('color'))).toMatchObject({ kind: 'composite' });
    expect(getParamValueKind(def('opacity'))).toBe('number');
    expect(getParamDefaultInterpolation(def('opacity'))).toBe('linear');
    expect(getParamValueKind(def('fontFamily'))).toBe('discrete');
    expect(getParamDefaultInterpolation(def('muted'))).toBe('hold');
    expect(getParamDefaultInterpolation(def('color'))).toBe('linear');
  });
});

describe('parameter sets', () => {
  it('orders kinds as visual/audio/text groups', () => {
    const keys = (kind: keyof typeof ELEMENT_PARAM_SETS) => ELEMENT_PARAM_SETS[kind].map((d) => d.key);
    expect(keys('video')).toEqual([
      'transform.positionX', 'transform.positionY', 'transform.scaleX', 'transform.scaleY', 'transform.rotate',
      'opacity', 'blendMode', 'volume', 'muted',
    ]);
    expect(keys('text')[0]).toBe('content');
    expect(keys('text').slice(-7)[0]).toBe('transform.positionX');
    expect(keys('audio')).toEqual(['volume', 'muted']);
    expect(keys('effect')).toEqual([]);
    expect(findElementParamDefinition('image', 'volume')).toBeUndefined();
  });

  it('text background parameters depend on the background switch', () => {
    const dependent = ELEMENT_PARAM_SETS.text.filter((d) => d.dependencies?.length).map((d) => d.key);
    expect(dependent).toHaveLength(6);
    expect(dependent.every((k) => k.startsWith('background.') && k !== 'background.enabled')).toBe(true);
  });

  it('registry lookups fail with the entity name', () => {
    const registry = new DefinitionRegistry<string, number>('effect');
    registry.register({ key: 'a', definition: 1 });
    registry.register({ key: 'b', definition: 2 });
    registry.register({ key: 'a', definition: 3 });
    expect(registry.getAll()).toEqual([3, 2]);
    expect(() => registry.get('blur')).toThrow('Unknown effect: blur');
    expect(() => elementParamRegistry.get('nope')).toThrow('Unknown element params: nope');
  });
});

describe('colour decomposition', () => {
  it('round-trips hex colours through linear light', () => {
    for (const hex of ['#000000', '#ffffff', '#ff8000', '#123456', '#0a0b0c80']) {
      const c = decomposeColor(hex);
      expect(c).toBeDefined();
      expect(composeColor(c!)).toBe(hex);
    }
  });

  it('linearises sRGB and clamps alpha', () => {
    const mid = decomposeColor('#808080')!;
    expect(mid.r).toBeCloseTo(0.2158605, 6);
    expect(decomposeColor('rgba(255, 0, 0, 0.5)')).toMatchObject({ r: 1, g: 0, b: 0, a: 0.5 });
    expect(decomposeColor('red')).toMatchObject({ r: 1, a: 1 });
    expect(decomposeColor('transparent')).toMatchObject({ a: 0 });
    expect(decomposeColor('not a colour')).toBeUndefined();
  });

  it('prints six digits at alpha 1 and eight below, clamping components', () => {
    expect(composeColor({ r: 2, g: -1, b: 1, a: 1 })).toBe('#ff00ff');
    expect(composeColor({ r: 1, g: 1, b: 1, a: 0.5 })).toBe('#ffffff80');
    expect(composeColor({ r: 0, g: 0, b: 0, a: 7 })).toBe('#000000');
  });
});
