import { describe, expect, it } from 'vitest';
import { nextRememberedHue, resolveColorText } from './color-picker-model';

describe('colour picker input', () => {
  it.each([
    ['a CSS declaration keeps the current alpha', 'background: #336699 !important;', 'FFFFFF80', '33669980'],
    ['hex digits first', 'abc', 'FFFFFF', 'AABBCC'],
    ['8 digits carry their own alpha', 'ff000088', 'FFFFFF', 'FF000088'],
    ['8 opaque digits after a transparent colour are opaque', 'FFFFFFFF', 'FFFFFF00', 'FFFFFF'],
    ['6 digits keep the current alpha', '#0000FF', 'FFFFFF00', '0000FF00'],
    ['4 digits are no colour', 'FF00', 'FFFFFF', undefined],
    ['a CSS colour whose own alpha is 1 is opaque', 'rgba(0,0,255,1)', 'FFFFFF80', '0000FF'],
    ['a named colour', 'rebeccapurple', 'FFFFFF', '663399'],
    ['rgba brings its own alpha', 'rgba(0,0,255,0.25)', 'FFFFFF80', '0000FF40'],
    ['a hex colour inside prose', 'use #00ff00 here', '000000', '00FF00'],
    ['nothing usable', 'hello', '000000', undefined],
  ])('%s', (_name, text, current, expected) => expect(resolveColorText(text, current)).toBe(expected));

  it('remembers the hue across greys', () => {
    expect(nextRememberedHue('808080', 200)).toBe(200);
    expect(nextRememberedHue('000000', 200)).toBe(200);
    expect(nextRememberedHue('00FF00', 200)).toBeCloseTo(120);
  });
});
