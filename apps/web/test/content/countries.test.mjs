// The generated country dataset: flag colours read from SVG fills, and flags given a natural size.
import { describe, expect, it } from 'vitest';
import { flagColors, withIntrinsicSize } from '../../scripts/content/countries.mjs';

describe('country content generation', () => {
  it('names flag colours by the nearest basic colour, in order of first appearance', () => {
    const svg = '<svg><path fill="#ee1c25"/><path fill="#ff0"/><path style="fill:#ee1c25"/><stop stop-color="#002868"/><path fill="none"/></svg>';
    expect(flagColors(svg)).toEqual(['red', 'yellow', 'blue']);
  });

  it('gives an SVG with only a viewBox the same width and height, and leaves sized ones alone', () => {
    expect(withIntrinsicSize('<svg xmlns="x" viewBox="0 0 640 480"><g/></svg>')).toBe('<svg width="640" height="480" xmlns="x" viewBox="0 0 640 480"><g/></svg>');
    const sized = '<svg width="10" viewBox="0 0 640 480"></svg>';
    expect(withIntrinsicSize(sized)).toBe(sized);
  });
});
