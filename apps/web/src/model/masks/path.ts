/** Mask outlines as plain command lists, so geometry is testable without a canvas and replayable into one. */
import type { MaskDrawingContext } from './types';

export type MaskPathCommand =
  | { readonly op: 'moveTo'; readonly x: number; readonly y: number }
  | { readonly op: 'lineTo'; readonly x: number; readonly y: number }
  | {
      readonly op: 'bezierCurveTo';
      readonly c1x: number;
      readonly c1y: number;
      readonly c2x: number;
      readonly c2y: number;
      readonly x: number;
      readonly y: number;
    }
  /** A full ellipse; `rotation` in radians. */
  | { readonly op: 'ellipse'; readonly x: number; readonly y: number; readonly rx: number; readonly ry: number; readonly rotation: number }
  | { readonly op: 'closePath' };

export type MaskPath = ReadonlyArray<MaskPathCommand>;

export interface Point {
  readonly x: number;
  readonly y: number;
}

/** Rotates an offset by `radians` (canvas axes: y down, positive angles turn clockwise on screen). */
export function rotateOffset(dx: number, dy: number, radians: number): Point {
  const c = Math.cos(radians);
  const s = Math.sin(radians);
  return { x: dx * c - dy * s, y: dx * s + dy * c };
}

export const toRadians = (degrees: number): number => (degrees * Math.PI) / 180;

/** A closed polygon through the given points, or an empty path for none. */
export function polygonPath(points: ReadonlyArray<Point>): MaskPath {
  if (points.length === 0) return [];
  return [
    { op: 'moveTo', x: points[0].x, y: points[0].y },
    ...points.slice(1).map((p) => ({ op: 'lineTo' as const, x: p.x, y: p.y })),
    { op: 'closePath' },
  ];
}

/** Starts a new path on the context and traces the commands into it. */
export function traceMaskPath(ctx: MaskDrawingContext, path: MaskPath): void {
  ctx.beginPath();
  for (const c of path) {
    switch (c.op) {
      case 'moveTo':
        ctx.moveTo(c.x, c.y);
        break;
      case 'lineTo':
        ctx.lineTo(c.x, c.y);
        break;
      case 'bezierCurveTo':
        ctx.bezierCurveTo(c.c1x, c.c1y, c.c2x, c.c2y, c.x, c.y);
        break;
      case 'ellipse':
        ctx.moveTo(c.x + c.rx * Math.cos(c.rotation), c.y + c.rx * Math.sin(c.rotation));
        ctx.ellipse(c.x, c.y, Math.max(0, c.rx), Math.max(0, c.ry), c.rotation, 0, Math.PI * 2);
        break;
      case 'closePath':
        ctx.closePath();
        break;
    }
  }
}
