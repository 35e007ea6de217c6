/** The split mask: a straight line through the mask centre; the side its normal points to stays visible. */
import { maskCenter, readNumber } from './params';
import { polygonPath, toRadians, type MaskPath, type Point } from './path';
import type { MaskDrawingContext, MaskParams, MaskRenderArgs } from './types';

const EPSILON = 1e-10;
const SAME_CROSSING = 1e-6;
const MIN_AREA = 0.5;

/** The line point and unit normal; components that are nearly zero are made exactly zero. */
export function splitLine(params: MaskParams, width: number, height: number): { point: Point; normal: Point } {
  const radians = toRadians(readNumber(params, 'rotation', 0));
  const clean = (v: number) => (Math.abs(v) < EPSILON ? 0 : v);
  return { point: maskCenter(params, width, height), normal: { x: clean(Math.cos(radians)), y: clean(Math.sin(radians)) } };
}

function corners(width: number, height: number): Point[] {
  return [
    { x: 0, y: 0 },
    { x: width, y: 0 },
    { x: width, y: height },
    { x: 0, y: height },
  ];
}

function polygonArea(points: ReadonlyArray<Point>): number {
  let twice = 0;
  for (let i = 0; i < points.length; i += 1) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    twice += a.x * b.y - b.x * a.y;
  }
  return Math.abs(twice) / 2;
}

/** The element rectangle clipped to the visible half plane, walking the edges top, right, bottom, left. */
export function buildSplitFastPath({ params, width, height }: MaskRenderArgs): MaskPath {
  const { point, normal } = splitLine(params, width, height);
  const distance = (p: Point) => (p.x - point.x) * normal.x + (p.y - point.y) * normal.y;
  const box = corners(width, height);
  const out: Point[] = [];
  for (let i = 0; i < 4; i += 1) {
    const a = box[i];
    const b = box[(i + 1) % 4];
    const d1 = distance(a);
    const d2 = distance(b);
    const crossing = (): Point | null => {
      if (Math.abs(d1 - d2) < EPSILON) return null;
      const t = d1 / (d1 - d2);
      return t < 0 || t > 1 ? null : { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t };
    };
    const aIn = d1 >= 0;
    const bIn = d2 >= 0;
    if (aIn && bIn) out.push(b);
    else if (aIn && !bIn) {
      const c = crossing();
      if (c) out.push(c);
    } else if (!aIn && bIn) {
      const c = crossing();
      if (c) out.push(c);
      out.push(b);
    }
  }
  if (out.length < 3 || polygonArea(out) < MIN_AREA) return [];
  return polygonPath(out);
}

/** Soft coverage: a gradient along the normal, transparent feather / 2 behind the line, opaque feather / 2 ahead. */
export function drawSplitFeathered({ ctx, params, width, height, feather }: MaskRenderArgs & { ctx: MaskDrawingContext; feather: number }): void {
  const { point, normal } = splitLine(params, width, height);
  const half = Math.max(0, feather) / 2;
  const gradient = ctx.createLinearGradient(point.x - normal.x * half, point.y - normal.y * half, point.x + normal.x * half, point.y + normal.y * half);
  gradient.addColorStop(0, 'rgba(255, 255, 255, 0)');
  gradient.addColorStop(1, 'rgba(255, 255, 255, 1)');
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, width, height);
}

/** The cut across the element: the segment between the line's two crossings with its border, if there are two. */
export function buildSplitStrokePath({ params, width, height }: MaskRenderArgs): MaskPath {
  const { point, normal } = splitLine(params, width, height);
  const direction = { x: -normal.y, y: normal.x };
  const box = corners(width, height);
  const hits: Point[] = [];
  for (let i = 0; i < 4; i += 1) {
    const a = box[i];
    const b = box[(i + 1) % 4];
    // Solve point + s * direction = a + t * (b - a).
    const ex = b.x - a.x;
    const ey = b.y - a.y;
    const denominator = direction.x * ey - direction.y * ex;
    if (Math.abs(denominator) < EPSILON) continue;
    const t = ((point.x - a.x) * direction.y - (point.y - a.y) * direction.x) / -denominator;
    if (t < 0 || t > 1) continue;
    const hit = { x: a.x + ex * t, y: a.y + ey * t };
    if (!hits.some((h) => Math.hypot(h.x - hit.x, h.y - hit.y) < SAME_CROSSING)) hits.push(hit);
  }
  if (hits.length !== 2) return [];
  return [
    { op: 'moveTo', x: hits[0].x, y: hits[0].y },
    { op: 'lineTo', x: hits[1].x, y: hits[1].y },
  ];
}
