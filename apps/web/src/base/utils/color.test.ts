import { describe, expect, it } from 'vitest';
import {
  appendAlpha,
  extractColorFromText,
  formatColorValue,
  hexToHsv,
  hsvToHex,
  parseColorInput,
  parseHexAlpha,
} from './color';

describe('colour conversions', () => {
  it('goes between hex and HSV', () => {
    expect(hexToHsv('FF0000')).toEqual([0, 1, 1]);
    expect(hexToHsv('00FF00')[0]).toBeCloseTo(120);
    expect(hexToHsv('not a colour')).toEqual([0, 0, 0]);
    expect(hsvToHex(240, 1, 1)).toBe('0000FF');
    expect(hsvToHex(480, 1, 1)).toBe('00FF00');
    expect(hsvToHex(0, 0, 0.5)).toBe('808080');
  });

  it('splits and appends the alpha', () => {
    expect(parseHexAlpha('ff000080')).toEqual({ hex: 'FF0000', alpha: 128 / 255 });
    expect(parseHexAlpha('#00ff00')).toEqual({ hex: '00FF00', alpha: 1 });
    expect(appendAlpha('FF0000', 1)).toBe('FF0000');
    expect(appendAlpha('FF0000', 0.5)).toBe('FF000080');
    expect(appendAlpha('FF0000', 0)).toBe('FF000000');
  });

  it.each([
    ['background-color: #336699 !important;', '336699'],
    ['color: red;', 'FF0000'],
    ['rgb(0, 128, 255)', '0080FF'],
    ['rgba(255, 0, 0, 0.5)', 'FF000080'],
    ['hsl(120, 100%, 50%)', '00FF00'],
    ['abc', 'AABBCC'],
    ['ff8800', 'FF8800'],
    ['the brand colour is #123456 on white', '123456'],
    ['--accent: #00ff0088', '00FF0088'],
    // Four digits (#RGBA in CSS) are no colour here, bare or with "#", nor five or seven.
    ['--accent: #0f08', undefined],
    ['FF00', undefined],
    ['see #ff00 here', undefined],
    ['#12345', undefined],
    ['nothing here', undefined],
    ['', undefined],
  ])('extracts a colour from %j', (text, hex) => expect(extractColorFromText(text)).toBe(hex));

  it.each([
    ['HEX', 'FF8000', 'FF8000'],
    ['RGB', '0080FF', '0, 128, 255'],
    ['HSL', 'FF0000', '0, 100%, 50%'],
    ['HSV', '00FF00', '120, 100%, 100%'],
  ] as const)('writes %s and reads it back', (format, hex, text) => {
    expect(formatColorValue(hex, format)).toBe(text);
    expect(parseColorInput(text, format)).toBe(hex);
  });

  it('refuses input that does not name a colour in the chosen format', () => {
    expect(parseColorInput('12, 34', 'RGB')).toBeUndefined();
    expect(parseColorInput('a, b, c', 'HSL')).toBeUndefined();
    expect(parseColorInput('#12', 'HEX')).toBeUndefined();
    expect(parseColorInput('#fff', 'HEX')).toBe('FFFFFF');
    expect(parseColorInput('300, 0, 0', 'RGB')).toBe('FF0000');
  });
});
