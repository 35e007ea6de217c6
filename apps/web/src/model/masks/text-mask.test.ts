import { describe, expect, it } from 'vitest';
import { getMaskDefinition, measureTextMask, registerDefaultMasks } from './registry';
import type { MaskDrawingContext } from './types';

/** A context that records the calls made on it. */
function recordingContext() {
  const calls: string[] = [];
  const ctx = new Proxy({} as Record<string, unknown>, {
    get: (target, key: string) => (key in target ? target[key] : (...args: unknown[]) => calls.push(`${key}(${args.map((a) => (typeof a === 'number' ? +a.toFixed(3) : a)).join(',')})`)),
    set: (target, key: string, value) => {
      calls.push(`${key}=${value}`);
      return true;
    },
  });
  return { ctx: ctx as unknown as MaskDrawingContext, calls };
}

describe('text masks use the layout they are handed', () => {
  const layouts: unknown[] = [];
  registerDefaultMasks({
    textLayout: {
      measureTextLayout: ({ text, canvasHeight }) => {
        layouts.push({ text, canvasHeight });
        return { block: { maxWidth: 0.2, height: 40, visualCenterOffset: 0 } };
      },
      drawMeasuredTextLayout: ({ ctx, textColor }) => void ctx.fillText(`fill:${textColor}`, 0, 0),
      strokeMeasuredTextLayout: ({ ctx, strokeColor, strokeWidth }) => void ctx.strokeText(`stroke:${strokeColor}:${strokeWidth}`, 0, 0),
    },
  });
  const params = { content: 'Hi', fontSize: 30, fontFamily: 'Noto', fontWeight: 'bold', textAlign: 'left', centerX: 0.25, centerY: 0, rotation: 90, scale: 2, strokeWidth: 4, strokeColor: '#00ff00', strokeAlign: 'inside' };

  it('lays out centred text for the element height and draws it white at the mask centre, scaled then rotated', () => {
    const { ctx, calls } = recordingContext();
    const body = getMaskDefinition('text').renderer.body;
    if (body.kind !== 'drawOpaque') throw new Error(body.kind);
    body.draw({ ctx, params, width: 200, height: 100 });
    expect(layouts.at(-1)).toMatchObject({ canvasHeight: 100, text: { content: 'Hi', fontSize: 30, fontFamily: 'Noto', fontWeight: 'bold', textAlign: 'center' } });
    expect(calls).toEqual(['save()', 'translate(150,50)', 'scale(2,2)', `rotate(${+(Math.PI / 2).toFixed(3)})`, 'fillText(fill:#ffffff,0,0)', 'restore()']);
  });

  it('strokes the same layout and keeps only the part over the glyphs for an inside outline', () => {
    const { ctx, calls } = recordingContext();
    const stroke = getMaskDefinition('text').renderer.stroke!;
    if (stroke.kind !== 'renderStroke') throw new Error(stroke.kind);
    stroke.draw({ ctx, params, width: 200, height: 100 });
    expect(calls.slice(4)).toEqual(['save()', 'strokeText(stroke:#00ff00:4,0,0)', 'globalCompositeOperation=destination-in', 'fillStyle=#ffffff', 'fillText(fill:#ffffff,0,0)', 'restore()', 'restore()']);
  });

  it('measures at least 1 x 1 for handles', () => {
    expect(measureTextMask({ params, canvasHeight: 100, ctx: recordingContext().ctx })).toEqual({ width: 1, height: 40 });
  });
});
