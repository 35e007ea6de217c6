// Drawing measured text: the background box, the lines with their decoration, the outline stroke,
// and a whole text layer placed on a full-frame canvas.
import { createScratchCanvas, get2DContext, type AnyCanvas } from '@/model/graphics/canvas';
import { applyTextStyle, backgroundCornerRadius, getTextBackgroundRect, isBackgroundVisible, type MeasuredTextLayout, type TextBackground } from './layout';

type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

function lineY(layout: MeasuredTextLayout, i: number): number {
  return i * layout.lineHeightPx - layout.block.visualCenterOffset;
}

function prepare(ctx: Ctx, layout: MeasuredTextLayout, textBaseline: CanvasTextBaseline): void {
  applyTextStyle(ctx as never, layout);
  ctx.textAlign = layout.textAlign;
  ctx.textBaseline = textBaseline;
}

function roundedRectPath(ctx: Ctx, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  if (r <= 0) {
    ctx.rect(x, y, w, h);
    return;
  }
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

/** The rounded background box, when enabled with a colour other than "transparent" and some text. */
export function drawTextBackground({
  ctx,
  layout,
  background,
  backgroundColor,
}: {
  ctx: Ctx;
  layout: MeasuredTextLayout;
  background?: TextBackground;
  backgroundColor?: string;
}): void {
  const color = backgroundColor ?? background?.color;
  if (!background || !color || !isBackgroundVisible(background, color) || layout.lines.length === 0) return;
  const rect = getTextBackgroundRect({ textAlign: layout.textAlign, block: layout.block, background: { ...background, color }, fontSizeRatio: layout.fontSizeRatio });
  if (!rect) return;
  ctx.fillStyle = color;
  roundedRectPath(ctx, rect.left, rect.top, rect.width, rect.height, backgroundCornerRadius(rect, background.cornerRadius));
  ctx.fill();
}

export function drawMeasuredTextLayout({
  ctx,
  layout,
  textColor,
  background,
  backgroundColor,
  textBaseline = 'middle',
}: {
  ctx: Ctx;
  layout: MeasuredTextLayout;
  textColor: string;
  background?: TextBackground;
  backgroundColor?: string;
  textBaseline?: CanvasTextBaseline;
}): void {
  prepare(ctx, layout, textBaseline);
  drawTextBackground({ ctx, layout, background, backgroundColor });
  ctx.fillStyle = textColor;
  layout.lines.forEach((line, i) => {
    const y = lineY(layout, i);
    ctx.fillText(line, 0, y);
    if (layout.textDecoration === 'none') return;
    const metrics = layout.lineMetrics[i];
    const width = metrics?.width ?? 0;
    const thickness = Math.max(1, layout.scaledFontSize * 0.07);
    const ascent = metrics?.actualBoundingBoxAscent ?? layout.scaledFontSize * 0.8;
    const descent = metrics?.actualBoundingBoxDescent ?? layout.scaledFontSize * 0.2;
    const x = layout.textAlign === 'left' ? 0 : layout.textAlign === 'right' ? -width : -width / 2;
    const decoY = layout.textDecoration === 'underline' ? y + descent + thickness : y - (ascent - descent) * 0.35;
    ctx.fillRect(x, decoY - thickness / 2, width, thickness);
  });
}

export function strokeMeasuredTextLayout({
  ctx,
  layout,
  strokeColor,
  strokeWidth,
  textBaseline = 'middle',
}: {
  ctx: Ctx;
  layout: MeasuredTextLayout;
  strokeColor: string;
  strokeWidth: number;
  textBaseline?: CanvasTextBaseline;
}): void {
  if (!(strokeWidth > 0)) return;
  prepare(ctx, layout, textBaseline);
  ctx.strokeStyle = strokeColor;
  ctx.lineWidth = strokeWidth;
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  layout.lines.forEach((line, i) => ctx.strokeText(line, 0, lineY(layout, i)));
}

export interface TextLayerTransform {
  readonly position: { readonly x: number; readonly y: number };
  readonly scaleX: number;
  readonly scaleY: number;
  /** Degrees. */
  readonly rotate: number;
}

export interface TextLayerState {
  readonly layout: MeasuredTextLayout;
  readonly transform: TextLayerTransform;
  readonly textColor: string;
  readonly strokeColor: string;
  /** In text units; scaled by the layout's font-size ratio when drawn. */
  readonly strokeWidth: number;
  readonly background?: TextBackground;
  readonly backgroundColor?: string;
}

/** Draws a text layer about the canvas centre plus its position: scale, rotation, box, stroke, then fill. */
export function drawTextLayer({ ctx, width, height, state }: { ctx: Ctx; width: number; height: number; state: TextLayerState }): void {
  const { layout, transform } = state;
  ctx.save();
  ctx.translate(width / 2 + transform.position.x, height / 2 + transform.position.y);
  ctx.scale(transform.scaleX, transform.scaleY);
  if (transform.rotate !== 0) ctx.rotate((transform.rotate * Math.PI) / 180);
  // The box goes under the outline: drawn after it, it would hide the stroke.
  drawTextBackground({ ctx, layout, background: state.background, backgroundColor: state.backgroundColor });
  if (state.strokeWidth > 0) {
    strokeMeasuredTextLayout({ ctx, layout, strokeColor: state.strokeColor, strokeWidth: state.strokeWidth * layout.fontSizeRatio });
  }
  drawMeasuredTextLayout({ ctx, layout, textColor: state.textColor });
  ctx.restore();
}

/** A full-frame texture of one text layer. */
export function renderTextTexture({ width, height, state }: { width: number; height: number; state: TextLayerState }): AnyCanvas {
  const canvas = createScratchCanvas(width, height);
  const ctx = get2DContext(canvas);
  if (!canvas || !ctx) throw new Error('Failed to create 2D rendering context');
  drawTextLayer({ ctx, width, height, state });
  return canvas;
}
