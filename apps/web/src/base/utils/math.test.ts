import { describe, expect, it } from 'vitest';
import {
  clampRound,
  dimensionToAspectRatio,
  evaluateMathExpression,
  formatNumberForDisplay,
  getFractionDigitsForStep,
  isNearlyEqual,
  snapToStep,
} from './math';

describe('evaluateMathExpression', () => {
  it.each([
    ['(1+2)*3', 9],
    [' 2 + 3 * 4 ', 14],
    ['-(2)', -2],
    ['--3', 3],
    ['10/4', 2.5],
    ['8 - 2 - 1', 5],
    ['1.5*2', 3],
  ])('%s gives %s', (text, value) => expect(evaluateMathExpression(text)).toBe(value));

  it.each(['4/0', '2+', '5)', '.5', '(1+2', '', '   ', '1.2.3', '2^3', 'abc', '1 2', '()'])(
    '%j gives no result',
    (text) => expect(evaluateMathExpression(text)).toBeUndefined(),
  );
});

describe('number helpers', () => {
  it.each([
    [0.123, 0.05, 0.1],
    [7, 0, 7],
    [7, -1, 7],
    [0.37, 0.1, 0.4],
    [13, 5, 15],
    [0.000123, 1e-4, 0.0001],
  ])('snapToStep(%s, %s) = %s', (value, step, expected) => expect(snapToStep(value, step)).toBe(expected));

  it('reads the decimals of a step from its text', () => {
    expect([1, 0.5, 0.05, 1e-7].map(getFractionDigitsForStep)).toEqual([0, 1, 2, 7]);
  });

  it.each([
    [1.5, undefined, '1.5'],
    [1.0, undefined, '1'],
    [-0.0000001, undefined, '0'],
    [-0, undefined, '0'],
    [1 / 3, undefined, '0.333333'],
    [2, { minDecimals: 2 }, '2.00'],
    [1.23456, { maxDecimals: 2 }, '1.23'],
    [-12.5, undefined, '-12.5'],
  ])('formatNumberForDisplay(%s, %j) = %s', (value, options, text) =>
    expect(formatNumberForDisplay(value, options)).toBe(text),
  );

  it('reduces dimensions to a ratio and compares with tolerance', () => {
    expect(dimensionToAspectRatio(1440, 1080)).toBe('4:3');
    expect(dimensionToAspectRatio(1920, 1080)).toBe('16:9');
    expect(dimensionToAspectRatio(1080, 1920)).toBe('9:16');
    expect(isNearlyEqual(1, 1.00005)).toBe(true);
    expect(isNearlyEqual(1, 1.001)).toBe(false);
    expect(isNearlyEqual(1, 1.001, 0.01)).toBe(true);
    expect(clampRound(4.6, 0, 4)).toBe(4);
    expect(clampRound(2.5, 0, 4)).toBe(3);
  });
});
