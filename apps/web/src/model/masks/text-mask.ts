/** The text mask: live text laid out centred, drawn opaque at the mask centre, with an aligned outline. */
import { strokeWithAlignment } from './freeform';
import { maskCenter, readNumber, readString } from './params';
import { toRadians } from './path';
import type { TextLayoutParams } from '@/model/text/layout';
import type { MaskDrawingContext, MaskParams, MaskRenderArgs } from './types';

/** What a text mask reads of a measured layout; the text module's layout carries more. */
export interface MeasuredTextBlock {
  readonly block: { readonly visualCenterOffset: number; readonly height: number; readonly maxWidth: number };
}

/** The text layout a text mask is handed (the text module's, through a small adapter). */
export interface TextMaskLayoutFunctions<L extends MeasuredTextBlock = MeasuredTextBlock> {
  measureTextLayout(args: { text: TextLayoutParams; canvasHeight: number; ctx: MaskDrawingContext }): L;
  drawMeasuredTextLayout(args: { ctx: MaskDrawingContext; layout: L; textColor: string }): void;
  strokeMeasuredTextLayout(args: { ctx: MaskDrawingContext; layout: L; strokeColor: string; strokeWidth: number }): void;
  /** A context to measure with when nothing is being drawn (handles and snapping). */
  getMeasureContext?(): MaskDrawingContext;
}

export function isTextMaskActive(params: MaskParams): boolean {
  return readString(params, 'content', '').trim() !== '';
}

export function textMaskLayoutParams(params: MaskParams): TextLayoutParams {
  return {
    content: readString(params, 'content', 'Mask'),
    fontSize: readNumber(params, 'fontSize', 15),
    fontFamily: readString(params, 'fontFamily', 'Arial'),
    fontWeight: params.fontWeight === 'bold' ? 'bold' : 'normal',
    fontStyle: params.fontStyle === 'italic' ? 'italic' : 'normal',
    textAlign: 'center',
    textDecoration: params.textDecoration === 'underline' || params.textDecoration === 'line-through' ? params.textDecoration : 'none',
    letterSpacing: readNumber(params, 'letterSpacing', 0),
    lineHeight: readNumber(params, 'lineHeight', 1.2),
  };
}

export interface TextMaskRenderer {
  draw(args: MaskRenderArgs & { ctx: MaskDrawingContext }): void;
  drawStroke(args: MaskRenderArgs & { ctx: MaskDrawingContext }): void;
  /** The measured text at scale 1, at least 1 x 1: the mask's own size for handles and snapping. */
  measure(args: { params: MaskParams; canvasHeight: number; ctx: MaskDrawingContext }): { width: number; height: number };
  /** The same, with the layout's own measuring context. */
  measureForHandles(params: MaskParams, canvasHeight: number): { width: number; height: number };
}

export function createTextMaskRenderer<L extends MeasuredTextBlock>(layoutFunctions: TextMaskLayoutFunctions<L>): TextMaskRenderer {
  const inMaskSpace = (ctx: MaskDrawingContext, params: MaskParams, width: number, height: number, paint: (layout: L) => void) => {
    const layout = layoutFunctions.measureTextLayout({ text: textMaskLayoutParams(params), canvasHeight: height, ctx });
    const centre = maskCenter(params, width, height);
    const scale = readNumber(params, 'scale', 1);
    const rotation = readNumber(params, 'rotation', 0);
    ctx.save();
    ctx.translate(centre.x, centre.y);
    ctx.scale(scale, scale);
    if (rotation !== 0) ctx.rotate(toRadians(rotation));
    paint(layout);
    ctx.restore();
  };
  return {
    draw({ ctx, params, width, height }) {
      if (!isTextMaskActive(params)) return;
      inMaskSpace(ctx, params, width, height, (layout) => layoutFunctions.drawMeasuredTextLayout({ ctx, layout, textColor: '#ffffff' }));
    },
    drawStroke({ ctx, params, width, height }) {
      const strokeWidth = readNumber(params, 'strokeWidth', 0);
      if (!isTextMaskActive(params) || strokeWidth <= 0) return;
      const strokeColor = readString(params, 'strokeColor', '#ffffff');
      inMaskSpace(ctx, params, width, height, (layout) =>
        strokeWithAlignment(
          ctx,
          params,
          () => layoutFunctions.strokeMeasuredTextLayout({ ctx, layout, strokeColor, strokeWidth }),
          () => layoutFunctions.drawMeasuredTextLayout({ ctx, layout, textColor: '#ffffff' }),
        ),
      );
    },
    measure({ params, canvasHeight, ctx }) {
      const { block } = layoutFunctions.measureTextLayout({ text: textMaskLayoutParams(params), canvasHeight, ctx });
      return { width: Math.max(1, block.maxWidth), height: Math.max(1, block.height) };
    },
    measureForHandles(params, canvasHeight) {
      const ctx = layoutFunctions.getMeasureContext?.();
      if (!ctx) return { width: 1, height: 1 };
      return this.measure({ params, canvasHeight, ctx });
    },
  };
}
