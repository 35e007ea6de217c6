import { describe, expect, it } from 'vitest';
import type { NumberParamDefinition } from '@/model/params/types';
import { elementPlayhead, fromDisplayNumber, parseTypedNumber, toDisplayNumber } from './param-values';

const percent: NumberParamDefinition = { key: 'opacity', label: '不透明度', type: 'number', default: 1, min: 0, max: 1, step: 1, displayMultiplier: 100 };
const scale: NumberParamDefinition = { key: 'transform.scaleX', label: 'X 缩放', type: 'number', default: 1, min: 0.01, step: 0.01 };

describe('property number fields', () => {
  it('shows stored values in display units with the step decimals', () => {
    expect(toDisplayNumber(percent, 0.55)).toBe(55);
    expect(toDisplayNumber(scale, 1.2345)).toBe(1.23);
  });

  it.each([
    [percent, 55.4, 0.55],
    [percent, 140, 1],
    [percent, -3, 0],
    [scale, 0, 0.01],
    [scale, 2.504, 2.5],
  ])('stores a typed display number (%#)', (param, shown, stored) => expect(fromDisplayNumber(param, shown)).toBeCloseTo(stored, 10));

  it.each([
    ['10+5', 15],
    ['-5', -5],
    ['2-1', 1],
    ['abc', undefined],
    ['  ', undefined],
  ])('reads %j as %s', (text, value) => expect(parseTypedNumber(text)).toBe(value));

  it('places the playhead within an element with both ends included', () => {
    expect(elementPlayhead(150, 100, 50)).toEqual({ localTime: 50, isPlayheadWithinElementRange: true });
    expect(elementPlayhead(151, 100, 50)).toEqual({ localTime: 50, isPlayheadWithinElementRange: false });
    expect(elementPlayhead(90, 100, 50)).toEqual({ localTime: 0, isPlayheadWithinElementRange: false });
  });
});
