import { describe, expect, it } from 'vitest';
import { GradientParseError, GradientParser, parseGradient } from './parser';

describe('parseGradient', () => {
  it('reads linear orientations: none, sides, corners, a keyword, degrees and radians', () => {
    const cases: Array<[string, unknown]> = [
      ['linear-gradient(red, blue)', undefined],
      ['linear-gradient(to right, red, blue)', { type: 'directional', value: 'right' }],
      ['linear-gradient(TO Bottom  Left, red, blue)', { type: 'directional', value: 'bottom left' }],
      ['linear-gradient(left, red, blue)', { type: 'directional', value: 'left' }],
      ['-webkit-linear-gradient(45deg, red, blue)', { type: 'angular', value: '45' }],
    ];
    for (const [code, orientation] of cases) expect(parseGradient({ code })[0].orientation, code).toEqual(orientation);
    const rad = parseGradient({ code: `linear-gradient(${Math.PI / 2}rad, red, blue)` })[0].orientation as { value: string };
    expect(Number(rad.value)).toBeCloseTo(90, 9);
  });

  it('builds the whole tree of a radial gradient with colour kinds and stop lengths', () => {
    const [g] = parseGradient({
      code: 'repeating-radial-gradient(circle at 30% 70%, rgba(173, 216, 230, 0.35), #FFF 10px, hsl(120, 50%, 25%) 2em, var(--accent), transparent 60%);',
    });
    expect(g).toEqual({
      type: 'repeating-radial-gradient',
      orientation: [{ type: 'shape', value: 'circle', at: { type: 'position', value: { x: { type: '%', value: '30' }, y: { type: '%', value: '70' } } } }],
      colorStops: [
        { type: 'rgba', value: ['173', '216', '230', '0.35'] },
        { type: 'hex', value: 'FFF', length: { type: 'px', value: '10' } },
        { type: 'hsl', value: ['120', '50%', '25%'], length: { type: 'em', value: '2' } },
        { type: 'var', value: '--accent' },
        { type: 'literal', value: 'transparent', length: { type: '%', value: '60' } },
      ],
    });
  });

  it('reads every radial orientation form', () => {
    const orientation = (code: string) => parseGradient({ code: `radial-gradient(${code}, red, blue)` })[0].orientation;
    expect(orientation('circle 40px')).toEqual([{ type: 'shape', value: 'circle', style: { type: 'px', value: '40' } }]);
    expect(orientation('circle closest-side at left top')).toEqual([
      {
        type: 'shape',
        value: 'circle',
        style: { type: 'extent-keyword', value: 'closest-side' },
        at: { type: 'position', value: { x: { type: 'position-keyword', value: 'left' }, y: { type: 'position-keyword', value: 'top' } } },
      },
    ]);
    expect(orientation('ellipse 50% 20%')).toEqual([
      { type: 'shape', value: 'ellipse', style: { type: 'position', value: { x: { type: '%', value: '50' }, y: { type: '%', value: '20' } } } },
    ]);
    expect(orientation('farthest-side at calc(50% - 10px) 0%')).toEqual([
      {
        type: 'extent-keyword',
        value: 'farthest-side',
        at: { type: 'position', value: { x: { type: 'calc', value: '50% - 10px' }, y: { type: '%', value: '0' } } },
      },
    ]);
    expect(orientation('100px 50px at center')).toEqual([
      {
        type: 'shape',
        value: 'ellipse',
        style: { type: 'position', value: { x: { type: 'px', value: '100' }, y: { type: 'px', value: '50' } } },
        at: { type: 'position', value: { x: { type: 'position-keyword', value: 'center' } } },
      },
    ]);
    expect(orientation('at 10% 20%')).toEqual([
      { type: 'default-radial', at: { type: 'position', value: { x: { type: '%', value: '10' }, y: { type: '%', value: '20' } } } },
    ]);
    expect(orientation('center, circle')).toEqual([
      { type: 'default-radial', at: { type: 'position', value: { x: { type: 'position-keyword', value: 'center' } } } },
      { type: 'shape', value: 'circle' },
    ]);
  });

  it('parses a list of gradients and leaves the comma for the stops when no second orientation follows', () => {
    const list = GradientParser.parse({ code: 'radial-gradient(circle, red, blue), linear-gradient(red, blue)' });
    expect(list.map((g) => g.type)).toEqual(['radial-gradient', 'linear-gradient']);
    expect(list[0].colorStops).toHaveLength(2);
  });

  it('fails with the remaining input and the reason', () => {
    const cases: Array<[string, string, string]> = [
      ['linear-gradient red, blue)', 'red, blue)', 'Missing ('],
      ['linear-gradient(to right red, blue)', 'red, blue)', 'Missing comma before color stops'],
      ['linear-gradient(red blue)', 'blue)', 'Missing )'],
      ['linear-gradient(red, )', ')', 'Expected color definition'],
      ['linear-gradient(red, blue) junk', 'junk', 'Invalid input not EOF'],
      ['radial-gradient(circle at, red, blue)', ', red, blue)', 'Missing positioning value'],
      ['radial-gradient(at calc(50% - (1px)', '50% - (1px)', 'Missing closing parenthesis in calc() expression'],
      ['linear-gradient(hsl(50%, 10%, 10%), red)', '50%, 10%, 10%), red)', 'HSL hue value must be a number in degrees (0-360) or normalized (-360 to 360), not a percentage'],
      ['linear-gradient(hsl(50, 10, 10%), red)', '10, 10%), red)', 'Expected percentage value for saturation and lightness in HSL'],
      ['linear-gradient(hsla(50, 10%), red)', '), red)', 'Expected percentage value for saturation and lightness in HSLA'],
      ['linear-gradient(rgb(1, , 3), red)', ', 3), red)', 'Expected number'],
      ['linear-gradient(var(accent), red)', 'accent), red)', 'Expected CSS variable name'],
    ];
    for (const [code, rest, reason] of cases) {
      let error: unknown;
      try {
        parseGradient({ code });
      } catch (e) {
        error = e;
      }
      expect(error, code).toBeInstanceOf(GradientParseError);
      expect((error as GradientParseError).source.trim(), code).toBe(rest);
      expect((error as Error).message.endsWith(`: ${reason}`), code).toBe(true);
    }
  });
});
