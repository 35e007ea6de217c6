import { describe, expect, it } from 'vitest';
import { fakeContext, type RecordedGradient } from '../../../test/fakes/recording-2d-context';
import { drawCssBackground, linearAngle, paintBackgroundColor, resolveColorStops } from './painter';
import { parseGradient } from './parser';

const stopsOf = (code: string, length = 100) =>
  resolveColorStops(parseGradient({ code })[0].colorStops, length).map((s) => ({ ...s, offset: Math.round(s.offset * 1e9) / 1e9 }));

describe('drawCssBackground', () => {
  it('paints a linear gradient without orientation from top to bottom, and "to right" from left to right', () => {
    const ctx = fakeContext(200, 100);
    drawCssBackground({ ctx, width: 200, height: 100, css: 'linear-gradient(red, blue)' });
    const [fill] = ctx.ops('fillRect');
    const g = fill.state.fillStyle as RecordedGradient;
    expect(g.kind).toBe('linear');
    g.args.forEach((v, i) => expect(v).toBeCloseTo([100, 0, 100, 100][i], 9));
    expect(g.stops).toEqual([{ offset: 0, color: 'red' }, { offset: 1, color: 'blue' }]);
    expect(fill.args).toEqual([0, 0, 200, 100]);

    const ctx2 = fakeContext(200, 100);
    drawCssBackground({ ctx: ctx2, width: 200, height: 100, css: 'linear-gradient(to right, red, blue)' });
    const g2 = ctx2.ops('fillRect')[0].state.fillStyle as RecordedGradient;
    g2.args.forEach((v, i) => expect(v).toBeCloseTo([0, 50, 200, 50][i], 9));
  });

  it('turns orientations into angles', () => {
    const angle = (code: string) => linearAngle(parseGradient({ code: `linear-gradient(${code}, red, blue)` })[0].orientation as never);
    expect(angle('to right')).toBe(90);
    expect(angle('to top left')).toBe(315);
    expect(angle('to bottom')).toBe(180);
    expect(angle('left')).toBe(270);
    expect(angle(`${Math.PI / 2}rad`)).toBeCloseTo(90, 9);
    expect(linearAngle(undefined)).toBe(180);
  });

  it('draws a circle at 30% 70% to the farthest corner and tints the transparent outer stop', () => {
    const ctx = fakeContext(1000, 500);
    drawCssBackground({
      ctx,
      width: 1000,
      height: 500,
      css: 'radial-gradient(circle at 30% 70%, rgba(173, 216, 230, 0.35), transparent 60%)',
    });
    const g = ctx.ops('fillRect')[0].state.fillStyle as RecordedGradient;
    const r = Math.hypot(700, 350);
    g.args.forEach((v, i) => expect(v).toBeCloseTo([300, 350, 0, 300, 350, r][i], 9));
    expect(g.stops).toEqual([
      { offset: 0, color: 'rgba(173,216,230,0.35)' },
      { offset: 0.6, color: 'rgba(173,216,230,0)' },
    ]);
  });

  it('squashes an ellipse vertically about its centre and still covers the whole area', () => {
    const ctx = fakeContext(400, 200);
    drawCssBackground({ ctx, width: 400, height: 200, css: 'radial-gradient(ellipse 100px 50px at 100px 100px, red, blue)' });
    const fill = ctx.ops('fillRect')[0];
    const g = fill.state.fillStyle as RecordedGradient;
    expect(g.args).toEqual([100, 100, 0, 100, 100, 100]);
    expect(fill.state.transform[3]).toBeCloseTo(0.5, 9);
    const [x, y, w, h] = fill.args as number[];
    const [a, b, c, d, e, f] = fill.state.transform;
    const map = (px: number, py: number) => [a * px + c * py + e, b * px + d * py + f];
    expect(map(x, y)).toEqual([0, 0]);
    expect(map(x + w, y + h)).toEqual([400, 200]);
    expect(ctx.ops('restore')).toHaveLength(1);
  });

  it('paints layers from last to first and falls back to a colour layer on a malformed gradient', () => {
    const ctx = fakeContext(10, 10);
    drawCssBackground({ ctx, width: 10, height: 10, css: 'radial-gradient(circle, red, blue), #123456' });
    const fills = ctx.ops('fillRect');
    expect(fills[0].state.fillStyle).toBe('#123456');
    expect((fills[1].state.fillStyle as RecordedGradient).kind).toBe('radial');

    const bad = fakeContext(10, 10);
    drawCssBackground({ ctx: bad, width: 10, height: 10, css: 'linear-gradient(red blue), not a colour, green' });
    expect(bad.ops('fillRect').map((c) => c.state.fillStyle)).toEqual(['green', 'rgba(0,0,0,0)', 'rgba(0,0,0,0)']);
  });
});

describe('paintBackgroundColor', () => {
  it('paints gradient texts as CSS backgrounds and anything else as a flat colour', () => {
    const flat = fakeContext(4, 4);
    paintBackgroundColor({ ctx: flat, width: 4, height: 4, color: '#336699' });
    expect(flat.ops('fillRect').map((c) => c.state.fillStyle)).toEqual(['#336699']);
    const gradient = fakeContext(4, 4);
    paintBackgroundColor({ ctx: gradient, width: 4, height: 4, color: 'Linear-Gradient(red, blue)' });
    expect((gradient.ops('fillRect')[0].state.fillStyle as RecordedGradient).kind).toBe('linear');
  });
});

describe('resolveColorStops', () => {
  it('spreads missing offsets', () => {
    expect(stopsOf('linear-gradient(red, green, blue)').map((s) => s.offset)).toEqual([0, 0.5, 1]);
    expect(stopsOf('linear-gradient(red 20%, green, blue)').map((s) => s.offset)).toEqual([0.2, 0.6, 1]);
    expect(stopsOf('linear-gradient(red, green, blue 50%, white, black 90%, gray)').map((s) => s.offset)).toEqual([
      0, 0.25, 0.5, 0.7, 0.9, 1,
    ]);
    expect(stopsOf('linear-gradient(red)').map((s) => s.offset)).toEqual([0]);
  });

  it('converts lengths by the gradient length and clamps into 0..1', () => {
    expect(stopsOf('linear-gradient(red 25px, blue 2em, green 150%, white -10%)', 64).map((s) => s.offset)).toEqual([
      25 / 64, 0.5, 1, 0,
    ]);
  });

  it('tints transparent stops from the nearest usable neighbour, before first, else after', () => {
    expect(stopsOf('linear-gradient(transparent, #abc, rgba(0,0,0,0), #112233)').map((s) => s.color)).toEqual([
      'rgba(170,187,204,0)',
      '#abc',
      'rgba(170,187,204,0)',
      '#112233',
    ]);
    expect(stopsOf('linear-gradient(red, transparent)').map((s) => s.color)).toEqual(['red', 'transparent']);
  });
});
