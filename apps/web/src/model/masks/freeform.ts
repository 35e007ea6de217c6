/** The pen-drawn mask: a closed cubic Bézier path through anchors stored around the mask centre. */
import { maskCenter, readFreeformPath, readNumber, readStrokeAlign } from './params';
import { rotateOffset, toRadians, traceMaskPath, type MaskPath, type Point } from './path';
import type { MaskDrawingContext, MaskParams, MaskRenderArgs } from './types';

/** Active only once closed; fewer than three anchors cannot enclose anything. */
export function isFreeformActive(params: MaskParams): boolean {
  return params.closed === true && readFreeformPath(params.path).length >= 3;
}

/** The path in canvas pixels; an open path has no body. */
export function buildFreeformPath({ params, width, height }: MaskRenderArgs): MaskPath {
  if (!isFreeformActive(params)) return [];
  const points = readFreeformPath(params.path);
  const centre = maskCenter(params, width, height);
  const scale = readNumber(params, 'scale', 1);
  const radians = toRadians(readNumber(params, 'rotation', 0));
  const map = (x: number, y: number): Point => {
    const r = rotateOffset(x * width * scale, y * height * scale, radians);
    return { x: centre.x + r.x, y: centre.y + r.y };
  };
  const mapped = points.map((p) => ({
    anchor: map(p.x, p.y),
    in: map(p.x + p.inX, p.y + p.inY),
    out: map(p.x + p.outX, p.y + p.outY),
  }));
  const path: MaskPath[number][] = [{ op: 'moveTo', x: mapped[0].anchor.x, y: mapped[0].anchor.y }];
  const curve = (from: (typeof mapped)[number], to: (typeof mapped)[number]) =>
    path.push({ op: 'bezierCurveTo', c1x: from.out.x, c1y: from.out.y, c2x: to.in.x, c2y: to.in.y, x: to.anchor.x, y: to.anchor.y });
  for (let i = 1; i < mapped.length; i += 1) curve(mapped[i - 1], mapped[i]);
  curve(mapped[mapped.length - 1], mapped[0]);
  path.push({ op: 'closePath' });
  return path;
}

/**
 * Strokes a shape on its own canvas, centred on the outline; "inside" keeps only the part over
 * the shape and "outside" removes it. `fillShape` fills the shape with the current path or text.
 */
export function strokeWithAlignment(
  ctx: MaskDrawingContext,
  params: MaskParams,
  strokeShape: () => void,
  fillShape: () => void,
): void {
  const align = readStrokeAlign(params);
  ctx.save();
  strokeShape();
  if (align !== 'center') {
    ctx.globalCompositeOperation = align === 'inside' ? 'destination-in' : 'destination-out';
    ctx.fillStyle = '#ffffff';
    fillShape();
  }
  ctx.restore();
}

export function drawFreeformStroke({ ctx, params, width, height }: MaskRenderArgs & { ctx: MaskDrawingContext }): void {
  const path = buildFreeformPath({ params, width, height });
  const strokeWidth = readNumber(params, 'strokeWidth', 0);
  if (path.length === 0 || strokeWidth <= 0) return;
  strokeWithAlignment(
    ctx,
    params,
    () => {
      traceMaskPath(ctx, path);
      ctx.lineJoin = 'round';
      ctx.lineCap = 'round';
      ctx.lineWidth = strokeWidth;
      ctx.strokeStyle = typeof params.strokeColor === 'string' ? params.strokeColor : '#ffffff';
      ctx.stroke();
    },
    () => {
      traceMaskPath(ctx, path);
      ctx.fill();
    },
  );
}
