import { describe, expect, it } from 'vitest';
import { fakeContext } from '../../../test/fakes/recording-2d-context';
import { drawTextLayer } from './draw';
import { buildTextLayoutParamsFromElement, getTextMeasurementContext, measureTextElement } from './element';
import { backgroundCornerRadius, getTextBackgroundRect, getTextVisualRect, measureTextLayout, resolveTextLayout, type TextLayoutParams } from './layout';

const text = (over: Partial<TextLayoutParams> = {}): TextLayoutParams => ({
  content: 'Hello',
  fontSize: 15,
  fontFamily: 'Arial',
  fontWeight: 'normal',
  fontStyle: 'normal',
  textAlign: 'center',
  ...over,
});
const bg = { enabled: true, color: '#000000', cornerRadius: 0, paddingX: 30, paddingY: 42, offsetX: 0, offsetY: 0 };

describe('text layout', () => {
  it('scales the font to the canvas height and builds the font string', () => {
    const cases: Array<[Partial<TextLayoutParams>, number, number, string]> = [
      [{}, 1080, 180, 'normal normal 180px "Arial", sans-serif'],
      [{ fontSize: 30, fontWeight: 'bold', fontStyle: 'italic' }, 720, 240, 'italic bold 240px "Arial", sans-serif'],
      [{ fontFamily: 'My "Best" Font' }, 90, 15, 'normal normal 15px "My \\"Best\\" Font", sans-serif'],
    ];
    for (const [over, height, px, font] of cases) {
      const layout = resolveTextLayout({ text: text(over), canvasHeight: height });
      expect([layout.scaledFontSize, layout.fontString]).toEqual([px, font]);
    }
    const two = resolveTextLayout({ text: text({ fontSize: 30, lineHeight: 1.5 }), canvasHeight: 90 });
    expect([two.lineHeightPx, two.fontSizeRatio, two.letterSpacing]).toEqual([45, 2, 0]);
  });

  it('measures lines split at breaks into a block', () => {
    const ctx = fakeContext();
    const layout = measureTextLayout({ text: text({ content: 'ab\nabcd', letterSpacing: 2 }), canvasHeight: 1080, ctx });
    expect(layout.lines).toEqual(['ab', 'abcd']);
    expect(ctx.letterSpacing).toBe('2px');
    expect(ctx.textBaseline).toBe('middle');
    expect(layout.block).toEqual({ maxWidth: 4 * (90 + 2), height: 432, visualCenterOffset: 108 });
  });

  it('places the text rectangle by alignment and grows it by the scaled background paddings', () => {
    const block = { maxWidth: 200, height: 100, visualCenterOffset: 0 };
    const cases: Array<['left' | 'center' | 'right', number]> = [['left', 0], ['center', -100], ['right', -200]];
    for (const [textAlign, left] of cases) {
      expect(getTextVisualRect({ textAlign, block, background: undefined, fontSizeRatio: 1 })).toEqual({ left, top: -50, width: 200, height: 100 });
    }
    const grown = getTextBackgroundRect({ textAlign: 'center', block, background: { ...bg, offsetX: 10, offsetY: -5 }, fontSizeRatio: 2 });
    expect(grown).toEqual({ left: -100 - 60 + 10, top: -50 - 84 - 5, width: 320, height: 268 });
    expect(getTextVisualRect({ textAlign: 'center', block, background: { ...bg, offsetX: 10, offsetY: -5 }, fontSizeRatio: 2 })).toEqual({
      left: -150,
      top: -139,
      width: 320,
      height: 268,
    });
  });

  it('leaves out a transparent or disabled background', () => {
    const block = { maxWidth: 200, height: 100, visualCenterOffset: 0 };
    for (const background of [{ ...bg, color: 'transparent' }, { ...bg, enabled: false }, { ...bg, color: '' }]) {
      expect(getTextBackgroundRect({ textAlign: 'center', block, background, fontSizeRatio: 1 })).toBeNull();
      expect(getTextVisualRect({ textAlign: 'center', block, background, fontSizeRatio: 1 }).width).toBe(200);
    }
  });

  it('rounds the background up to a capsule at 100 and beyond', () => {
    expect(backgroundCornerRadius({ width: 300, height: 100 }, 100)).toBe(50);
    expect(backgroundCornerRadius({ width: 300, height: 100 }, 250)).toBe(50);
    expect(backgroundCornerRadius({ width: 300, height: 100 }, 50)).toBe(25);
    expect(backgroundCornerRadius({ width: 300, height: 100 }, -3)).toBe(0);
  });
});

describe('text elements', () => {
  it('reads parameters with their fallbacks', () => {
    expect(buildTextLayoutParamsFromElement({ element: { params: { fontSize: 'big', textAlign: 'justify', fontWeight: '700', fontStyle: 'oblique' } } })).toEqual({
      content: 'Default text',
      fontSize: 15,
      fontFamily: 'Arial',
      fontWeight: '700',
      fontStyle: 'normal',
      textAlign: 'center',
      textDecoration: 'none',
      letterSpacing: 0,
      lineHeight: 1.2,
    });
  });

  it('fails clearly without any canvas to measure with', () => {
    expect(() => getTextMeasurementContext()).toThrow('Failed to create text measurement context');
  });

  it('animates the background paddings at the local time', () => {
    const measured = measureTextElement({
      element: {
        params: { content: 'x', 'background.enabled': true },
        animations: {
          'background.paddingX': {
            keys: [
              { id: 'a', time: 0, value: 0, segmentToNext: 'linear' },
              { id: 'b', time: 10, value: 100, segmentToNext: 'linear' },
            ],
          },
        } as never,
      },
      canvasHeight: 90,
      localTime: 5,
      ctx: fakeContext(),
    });
    expect(measured.resolvedBackground.paddingX).toBe(50);
    expect(measured.resolvedBackground.paddingY).toBe(42);
  });
});

describe('drawing a text layer', () => {
  const layer = (over: Partial<TextLayoutParams>, extra: Record<string, unknown> = {}) => {
    const ctx = fakeContext(1920, 1080);
    const layout = measureTextLayout({ text: text(over), canvasHeight: 1080, ctx: fakeContext() });
    drawTextLayer({
      ctx,
      width: 1920,
      height: 1080,
      state: { layout, transform: { position: { x: 100, y: -50 }, scaleX: 1, scaleY: 1, rotate: 0 }, textColor: '#fff', strokeColor: '#000', strokeWidth: 0, ...extra },
    });
    return ctx;
  };

  it('draws two lines about the anchor, the first 108 px above it at 1080p', () => {
    const ctx = layer({ content: 'one\ntwo' });
    const fills = ctx.ops('fillText');
    expect(fills.map((c) => c.args)).toEqual([['one', 0, -108], ['two', 0, 108]]);
    expect(ctx.map(0, 0)).toEqual([0, 0]);
    const [, , , , e, f] = fills[0].state.transform;
    expect([e, f]).toEqual([1060, 490]);
    expect(fills[0].state.textAlign).toBe('center');
    expect(ctx.ops('rotate')).toHaveLength(0);
  });

  it('strokes first with round joins at the width times the size ratio, over the box and under the text', () => {
    const ctx = layer({ fontSize: 30 }, { strokeWidth: 3, background: bg });
    const order = ctx.calls.filter((c) => ['fill', 'strokeText', 'fillText'].includes(c.op)).map((c) => c.op);
    expect(order).toEqual(['fill', 'strokeText', 'fillText']);
    const stroke = ctx.ops('strokeText')[0].state;
    expect([stroke.lineWidth, stroke.lineJoin, stroke.lineCap]).toEqual([6, 'round', 'round']);
  });

  it('draws decorations across each line', () => {
    const under = layer({ content: 'abcd', textDecoration: 'underline', textAlign: 'right' });
    const [x, y, w, h] = under.ops('fillRect')[0].args as number[];
    // 4 characters at 0.5 em of 180 px; descent 0.25 em; thickness 0.07 em.
    expect([x, w]).toEqual([-360, 360]);
    expect(h).toBeCloseTo(12.6, 9);
    expect(y + h / 2).toBeCloseTo(45 + 12.6, 9);
    const through = layer({ content: 'ab', textDecoration: 'line-through', textAlign: 'left' });
    const [x2, y2, , h2] = through.ops('fillRect')[0].args as number[];
    expect(x2).toBe(0);
    expect(y2 + h2 / 2).toBeCloseTo(-(126 - 45) * 0.35, 9);
  });
});
