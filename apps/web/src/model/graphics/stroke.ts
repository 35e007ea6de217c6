// Strokes a path inside, centred on or outside its outline.
import { createScratchCanvas, get2DContext, type Any2DContext } from './canvas';
import type { TracePath } from './types';

export function applyAlignedStroke({
  ctx,
  path,
  strokeWidth,
  strokeAlign,
  strokeColor,
}: {
  ctx: Any2DContext;
  path: TracePath;
  strokeWidth: number;
  strokeAlign: string;
  strokeColor: string;
}): void {
  if (!(strokeWidth > 0)) return;
  if (strokeAlign === 'inside') {
    // Only the inner half of a double-width stroke survives the clip.
    ctx.save();
    ctx.beginPath();
    path(ctx);
    ctx.clip();
    ctx.beginPath();
    path(ctx);
    ctx.lineWidth = strokeWidth * 2;
    ctx.strokeStyle = strokeColor;
    ctx.stroke();
    ctx.restore();
    return;
  }
  if (strokeAlign === 'outside') {
    // Drawn apart and the interior erased, so a translucent fill shows no inner half of the stroke.
    const scratch = createScratchCanvas(ctx.canvas.width, ctx.canvas.height);
    const sctx = get2DContext(scratch);
    if (!scratch || !sctx) return;
    if ('getTransform' in ctx && typeof ctx.getTransform === 'function') sctx.setTransform(ctx.getTransform());
    sctx.beginPath();
    path(sctx);
    sctx.lineWidth = strokeWidth * 2;
    sctx.strokeStyle = strokeColor;
    sctx.stroke();
    sctx.globalCompositeOperation = 'destination-out';
    sctx.beginPath();
    path(sctx);
    sctx.fillStyle = '#000000';
    sctx.fill();
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(scratch as CanvasImageSource, 0, 0);
    ctx.restore();
    return;
  }
  ctx.beginPath();
  path(ctx);
  ctx.lineWidth = strokeWidth;
  ctx.strokeStyle = strokeColor;
  ctx.stroke();
}
