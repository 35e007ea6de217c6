// Text layout: how text parameters become a font, lines, a block and the rectangles of the text and
// its background, relative to the text's anchor point. Text masks lay out through these functions too.

export const MIN_FONT_SIZE = 5;
export const MAX_FONT_SIZE = 300;
/** Font sizes are relative to the canvas height: size 15 is one sixth of it. */
export const FONT_SIZE_REFERENCE_HEIGHT = 90;
export const BASE_FONT_SIZE = 15;

export type TextAlign = 'left' | 'center' | 'right';
export type TextDecoration = 'none' | 'underline' | 'line-through';

export interface TextLayoutParams {
  readonly content: string;
  readonly fontSize: number;
  readonly fontFamily: string;
  readonly fontWeight: string;
  readonly fontStyle: string;
  readonly textAlign: TextAlign;
  readonly textDecoration?: TextDecoration;
  readonly letterSpacing?: number;
  readonly lineHeight?: number;
}

export interface TextBackground {
  readonly enabled: boolean;
  readonly color: string;
  readonly cornerRadius: number;
  readonly paddingX: number;
  readonly paddingY: number;
  readonly offsetX: number;
  readonly offsetY: number;
}

export interface ResolvedTextLayout {
  readonly scaledFontSize: number;
  readonly fontString: string;
  readonly letterSpacing: number;
  readonly lineHeightPx: number;
  readonly fontSizeRatio: number;
  readonly textAlign: TextAlign;
  readonly textDecoration: TextDecoration;
}

export interface TextLineMetrics {
  readonly width: number;
  readonly actualBoundingBoxAscent?: number;
  readonly actualBoundingBoxDescent?: number;
}

export interface TextBlock {
  readonly visualCenterOffset: number;
  readonly height: number;
  readonly maxWidth: number;
}

export interface MeasuredTextLayout extends ResolvedTextLayout {
  readonly lines: ReadonlyArray<string>;
  readonly lineMetrics: ReadonlyArray<TextLineMetrics>;
  readonly block: TextBlock;
}

export interface TextRect {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

export type MeasureContext = Pick<CanvasRenderingContext2D, 'font' | 'textBaseline' | 'measureText'> & { letterSpacing?: string };

/** "{style} {weight} {size}px "{family}", sans-serif", with double quotes in the family escaped. */
export function buildFontString({ fontStyle, fontWeight, sizePx, fontFamily }: { fontStyle: string; fontWeight: string; sizePx: number; fontFamily: string }): string {
  const family = fontFamily.replace(/\\/g, '\\\\').replace(/"/g, '\\"');
  return `${fontStyle} ${fontWeight} ${sizePx}px "${family}", sans-serif`;
}

export function resolveTextLayout({ text, canvasHeight }: { text: TextLayoutParams; canvasHeight: number }): ResolvedTextLayout {
  const scaledFontSize = (text.fontSize * canvasHeight) / FONT_SIZE_REFERENCE_HEIGHT;
  return {
    scaledFontSize,
    fontString: buildFontString({ fontStyle: text.fontStyle, fontWeight: text.fontWeight, sizePx: scaledFontSize, fontFamily: text.fontFamily }),
    letterSpacing: text.letterSpacing ?? 0,
    lineHeightPx: scaledFontSize * (text.lineHeight ?? 1.2),
    fontSizeRatio: text.fontSize / BASE_FONT_SIZE,
    textAlign: text.textAlign,
    textDecoration: text.textDecoration ?? 'none',
  };
}

/** Sets font, middle baseline and letter spacing (where the context has it) for measuring or drawing. */
export function applyTextStyle(ctx: MeasureContext, layout: ResolvedTextLayout): void {
  ctx.font = layout.fontString;
  ctx.textBaseline = 'middle';
  if ('letterSpacing' in ctx) ctx.letterSpacing = `${layout.letterSpacing}px`;
}

/** Lines are split at line breaks only; no automatic wrapping. */
export function measureTextLayout({ text, canvasHeight, ctx }: { text: TextLayoutParams; canvasHeight: number; ctx: MeasureContext }): MeasuredTextLayout {
  const resolved = resolveTextLayout({ text, canvasHeight });
  const lines = text.content.split(/\r\n|\r|\n/);
  applyTextStyle(ctx, resolved);
  const lineMetrics = lines.map((line) => {
    const m = ctx.measureText(line);
    return { width: m.width, actualBoundingBoxAscent: m.actualBoundingBoxAscent, actualBoundingBoxDescent: m.actualBoundingBoxDescent };
  });
  const maxWidth = lineMetrics.reduce((max, m) => Math.max(max, m.width), 0);
  const block: TextBlock = {
    maxWidth,
    height: lines.length * resolved.lineHeightPx,
    visualCenterOffset: ((lines.length - 1) * resolved.lineHeightPx) / 2,
  };
  return { ...resolved, lines, lineMetrics, block };
}

/** The text block's rectangle relative to the anchor (left edge, right edge or centre by alignment). */
export function getTextRect({ textAlign, block }: { textAlign: TextAlign; block: TextBlock }): TextRect {
  const left = textAlign === 'left' ? 0 : textAlign === 'right' ? -block.maxWidth : -block.maxWidth / 2;
  return { left, top: -block.height / 2, width: block.maxWidth, height: block.height };
}

export function isBackgroundVisible(background: TextBackground | undefined, color = background?.color): boolean {
  return !!background?.enabled && !!color && color !== 'transparent';
}

/** The background box: the text rectangle grown by the scaled paddings and moved by the offsets. */
export function getTextBackgroundRect({
  textAlign,
  block,
  background,
  fontSizeRatio,
}: {
  textAlign: TextAlign;
  block: TextBlock;
  background: TextBackground | undefined;
  fontSizeRatio: number;
}): TextRect | null {
  if (!background || !isBackgroundVisible(background)) return null;
  const text = getTextRect({ textAlign, block });
  const px = (background.paddingX ?? 30) * fontSizeRatio;
  const py = (background.paddingY ?? 42) * fontSizeRatio;
  return {
    left: text.left - px + background.offsetX,
    top: text.top - py + background.offsetY,
    width: text.width + px * 2,
    height: text.height + py * 2,
  };
}

/** The text rectangle united with the background box, when there is one. */
export function getTextVisualRect(args: { textAlign: TextAlign; block: TextBlock; background: TextBackground | undefined; fontSizeRatio: number }): TextRect {
  const text = getTextRect(args);
  const bg = getTextBackgroundRect(args);
  if (!bg) return text;
  const left = Math.min(text.left, bg.left);
  const top = Math.min(text.top, bg.top);
  const right = Math.max(text.left + text.width, bg.left + bg.width);
  const bottom = Math.max(text.top + text.height, bg.top + bg.height);
  return { left, top, width: right - left, height: bottom - top };
}

/** The radius of the background's rounded box: 100 % is a capsule. */
export function backgroundCornerRadius(rect: Pick<TextRect, 'width' | 'height'>, cornerRadius: number): number {
  const pct = Math.min(100, Math.max(0, Number.isFinite(cornerRadius) ? cornerRadius : 0));
  return (Math.min(rect.width, rect.height) / 2) * (pct / 100);
}
