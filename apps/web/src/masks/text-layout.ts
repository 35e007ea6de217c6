/**
 * The text layout a text mask needs (font size relative to the canvas height, lines, line height,
 * letter spacing, decoration), behind an interface so the editor's text module can be handed in.
 */
import type { MaskDrawingContext } from './types';

export interface TextLayoutParams {
  readonly content: string;
  readonly fontSize: number;
  readonly fontFamily: string;
  readonly fontWeight: string;
  readonly fontStyle: string;
  readonly textAlign: 'left' | 'center' | 'right';
  readonly textDecoration?: string;
  readonly letterSpacing?: number;
  readonly lineHeight?: number;
}

/** What a text mask reads of a measured layout; the text module's layout carries more. */
export interface MeasuredTextBlock {
  readonly block: { readonly visualCenterOffset: number; readonly height: number; readonly maxWidth: number };
}

export interface TextMaskLayoutFunctions<L extends MeasuredTextBlock = MeasuredTextBlock> {
  measureTextLayout(args: { text: TextLayoutParams; canvasHeight: number; ctx: MaskDrawingContext }): L;
  drawMeasuredTextLayout(args: { ctx: MaskDrawingContext; layout: L; textColor: string }): void;
  strokeMeasuredTextLayout(args: { ctx: MaskDrawingContext; layout: L; strokeColor: string; strokeWidth: number }): void;
}

interface BasicLayout extends MeasuredTextBlock {
  readonly fontString: string;
  readonly scaledFontSize: number;
  readonly letterSpacing: number;
  readonly lineHeightPx: number;
  readonly textDecoration: string;
  readonly lines: string[];
  readonly lineMetrics: TextMetrics[];
}

function setFont(ctx: MaskDrawingContext, layout: BasicLayout): void {
  ctx.font = layout.fontString;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  if ('letterSpacing' in ctx) (ctx as { letterSpacing: string }).letterSpacing = `${layout.letterSpacing}px`;
}

function eachLine(layout: BasicLayout, run: (line: string, y: number, metrics: TextMetrics) => void): void {
  layout.lines.forEach((line, i) => run(line, i * layout.lineHeightPx - layout.block.visualCenterOffset, layout.lineMetrics[i]));
}

/** Centred layout used until the text module's own functions are handed in. */
export const basicTextMaskLayout: TextMaskLayoutFunctions<BasicLayout> = {
  measureTextLayout({ text, canvasHeight, ctx }) {
    const scaledFontSize = (text.fontSize * canvasHeight) / 90;
    const family = `"${text.fontFamily.replace(/"/g, '\\"')}"`;
    const layout = {
      fontString: `${text.fontStyle} ${text.fontWeight} ${scaledFontSize}px ${family}, sans-serif`,
      scaledFontSize,
      letterSpacing: text.letterSpacing ?? 0,
      lineHeightPx: scaledFontSize * (text.lineHeight ?? 1.2),
      textDecoration: text.textDecoration ?? 'none',
      lines: text.content.split(/\r\n|\r|\n/),
    };
    ctx.save();
    setFont(ctx, { ...layout, lineMetrics: [], block: { visualCenterOffset: 0, height: 0, maxWidth: 0 } });
    const lineMetrics = layout.lines.map((line) => ctx.measureText(line));
    ctx.restore();
    const maxWidth = Math.max(0, ...lineMetrics.map((m) => m.width));
    const count = layout.lines.length;
    return { ...layout, lineMetrics, block: { maxWidth, height: count * layout.lineHeightPx, visualCenterOffset: ((count - 1) * layout.lineHeightPx) / 2 } };
  },
  drawMeasuredTextLayout({ ctx, layout, textColor }) {
    setFont(ctx, layout);
    ctx.fillStyle = textColor;
    eachLine(layout, (line, y, metrics) => {
      ctx.fillText(line, 0, y);
      if (layout.textDecoration === 'none') return;
      const thickness = Math.max(1, layout.scaledFontSize * 0.07);
      const ascent = metrics.actualBoundingBoxAscent || layout.scaledFontSize * 0.8;
      const descent = metrics.actualBoundingBoxDescent || layout.scaledFontSize * 0.2;
      const lineY = layout.textDecoration === 'underline' ? y + descent + thickness : y - (ascent - descent) * 0.35;
      ctx.fillRect(-metrics.width / 2, lineY - thickness / 2, metrics.width, thickness);
    });
  },
  strokeMeasuredTextLayout({ ctx, layout, strokeColor, strokeWidth }) {
    setFont(ctx, layout);
    ctx.strokeStyle = strokeColor;
    ctx.lineWidth = strokeWidth;
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    eachLine(layout, (line, y) => ctx.strokeText(line, 0, y));
  },
};
