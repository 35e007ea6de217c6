/**
 * Pen-tool edits of a freeform mask path: mapping its points to and from canvas pixels, appending a
 * point, re-centring, and inserting a point on a segment without moving the curve. Canvas points in
 * and out are turned with the element; the path's own maths runs in the element's unturned frame.
 */
import { generateUUID } from '@/base/utils/uuid';
import { canvasToElementFrame, elementFrameToCanvas } from './element-frame';
import { readFreeformPath, readNumber } from './params';
import type { FreeformPathPoint, MaskParams } from './types';

interface Pt {
  readonly x: number;
  readonly y: number;
}

/** The element's canvas bounds: centre, signed size, and the rotation it is turned by (0 when absent). */
export interface FreeformElementBounds {
  readonly cx: number;
  readonly cy: number;
  readonly width: number;
  readonly height: number;
  readonly rotation?: number;
}

export interface CanvasFreeformPoint {
  readonly anchor: Pt;
  readonly in: Pt;
  readonly out: Pt;
}

export interface CanvasSegment {
  readonly start: Pt;
  readonly c1: Pt;
  readonly c2: Pt;
  readonly end: Pt;
}

interface Frame {
  centre: Pt;
  sx: number;
  sy: number;
  cos: number;
  sin: number;
}

function frameOf(params: MaskParams, bounds: FreeformElementBounds, centre?: Pt): Frame {
  const scale = readNumber(params, 'scale', 1);
  const r = (readNumber(params, 'rotation', 0) * Math.PI) / 180;
  return {
    centre: centre ?? { x: bounds.cx + readNumber(params, 'centerX', 0) * bounds.width, y: bounds.cy + readNumber(params, 'centerY', 0) * bounds.height },
    sx: bounds.width * scale,
    sy: bounds.height * scale,
    cos: Math.cos(r),
    sin: Math.sin(r),
  };
}

const toCanvas = (f: Frame, x: number, y: number): Pt => {
  const dx = x * f.sx;
  const dy = y * f.sy;
  return { x: f.centre.x + dx * f.cos - dy * f.sin, y: f.centre.y + dx * f.sin + dy * f.cos };
};

const toLocal = (f: Frame, p: Pt): Pt | null => {
  if (f.sx === 0 || f.sy === 0) return null;
  const dx = p.x - f.centre.x;
  const dy = p.y - f.centre.y;
  return { x: (dx * f.cos + dy * f.sin) / f.sx, y: (-dx * f.sin + dy * f.cos) / f.sy };
};

export function freeformToCanvas(params: MaskParams, bounds: FreeformElementBounds): CanvasFreeformPoint[] {
  const f = frameOf(params, bounds);
  const at = (x: number, y: number) => elementFrameToCanvas(bounds, toCanvas(f, x, y));
  return readFreeformPath(params.path).map((p) => ({ anchor: at(p.x, p.y), in: at(p.x + p.inX, p.y + p.inY), out: at(p.x + p.outX, p.y + p.outY) }));
}

export function freeformSegments(points: ReadonlyArray<CanvasFreeformPoint>, closed: boolean): CanvasSegment[] {
  const segments: CanvasSegment[] = [];
  const count = closed && points.length > 1 ? points.length : points.length - 1;
  for (let i = 0; i < count; i += 1) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    segments.push({ start: a.anchor, c1: a.out, c2: b.in, end: b.anchor });
  }
  return segments;
}

/** The local bounding box over anchors and handles (zeros for an empty path). */
export function freeformLocalBounds(points: ReadonlyArray<FreeformPathPoint>): { minX: number; maxX: number; minY: number; maxY: number } {
  if (points.length === 0) return { minX: 0, maxX: 0, minY: 0, maxY: 0 };
  const xs = points.flatMap((p) => [p.x, p.x + p.inX, p.x + p.outX]);
  const ys = points.flatMap((p) => [p.y, p.y + p.inY, p.y + p.outY]);
  return { minX: Math.min(...xs), maxX: Math.max(...xs), minY: Math.min(...ys), maxY: Math.max(...ys) };
}

/** A canvas point in the mask's local frame (before scale and rotation), or null when the frame is degenerate. */
export function pointToFreeformLocal(params: MaskParams, bounds: FreeformElementBounds, point: Pt): Pt | null {
  return toLocal(frameOf(params, bounds), canvasToElementFrame(bounds, point));
}

/** Moves the mask centre to the middle of the path's canvas bounding box without moving the drawing. */
export function recentreFreeform(params: MaskParams, bounds: FreeformElementBounds): MaskParams {
  const points = readFreeformPath(params.path);
  if (points.length === 0 || bounds.width === 0 || bounds.height === 0) return params;
  const before = frameOf(params, bounds);
  const canvas = points.map((p) => ({ anchor: toCanvas(before, p.x, p.y), in: toCanvas(before, p.x + p.inX, p.y + p.inY), out: toCanvas(before, p.x + p.outX, p.y + p.outY) }));
  const all = canvas.flatMap((c) => [c.anchor, c.in, c.out]);
  const xs = all.map((p) => p.x);
  const ys = all.map((p) => p.y);
  const centre = { x: (Math.min(...xs) + Math.max(...xs)) / 2, y: (Math.min(...ys) + Math.max(...ys)) / 2 };
  const after = frameOf(params, bounds, centre);
  const path = points.map((p, i) => {
    const a = toLocal(after, canvas[i].anchor)!;
    const inP = toLocal(after, canvas[i].in)!;
    const outP = toLocal(after, canvas[i].out)!;
    return { ...p, x: a.x, y: a.y, inX: inP.x - a.x, inY: inP.y - a.y, outX: outP.x - a.x, outY: outP.y - a.y };
  });
  return { ...params, centerX: (centre.x - bounds.cx) / bounds.width, centerY: (centre.y - bounds.cy) / bounds.height, path };
}

/**
 * The pen tool's press while drawing: the first point moves the mask centre there and starts the
 * path at (0, 0) with rotation 0 and scale 1; later points are appended and the path re-centred.
 */
export function appendFreeformPoint(params: MaskParams, bounds: FreeformElementBounds, point: Pt, id: string = generateUUID()): MaskParams | null {
  if (bounds.width === 0 || bounds.height === 0) return null;
  const points = readFreeformPath(params.path);
  const zero = { inX: 0, inY: 0, outX: 0, outY: 0 };
  if (points.length === 0) {
    const at = canvasToElementFrame(bounds, point);
    return { ...params, centerX: (at.x - bounds.cx) / bounds.width, centerY: (at.y - bounds.cy) / bounds.height, rotation: 0, scale: 1, path: [{ id, x: 0, y: 0, ...zero }] };
  }
  const local = pointToFreeformLocal(params, bounds, point);
  if (!local) return null;
  return recentreFreeform({ ...params, path: [...points, { id, ...local, ...zero }] }, bounds);
}

const lerp = (a: Pt, b: Pt, t: number): Pt => ({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t });

function cubicAt(s: CanvasSegment, t: number): Pt {
  const a = lerp(s.start, s.c1, t);
  const b = lerp(s.c1, s.c2, t);
  const c = lerp(s.c2, s.end, t);
  return lerp(lerp(a, b, t), lerp(b, c, t), t);
}

/** The curve parameter nearest to a point: 25 samples, then 8 rounds of halving refinement; within 0.001..0.999. */
export function closestCurveParameter(segment: CanvasSegment, point: Pt): number {
  const distance = (t: number) => {
    const p = cubicAt(segment, t);
    return Math.hypot(p.x - point.x, p.y - point.y);
  };
  const SAMPLES = 24;
  let best = 0;
  let bestDistance = distance(0);
  for (let i = 1; i <= SAMPLES; i += 1) {
    const d = distance(i / SAMPLES);
    if (d < bestDistance) {
      best = i / SAMPLES;
      bestDistance = d;
    }
  }
  let step = 1 / SAMPLES;
  for (let round = 0; round < 8; round += 1) {
    for (const t of [best - step, best + step].map((v) => Math.min(1, Math.max(0, v)))) {
      const d = distance(t);
      if (d < bestDistance) {
        best = t;
        bestDistance = d;
      }
    }
    step /= 2;
  }
  return Math.min(0.999, Math.max(0.001, best));
}

/**
 * Splits segment `index` at the point of its curve nearest to `canvasPoint` (de Casteljau), so the
 * drawn curve is unchanged; the new point goes at the end point's index (the front for the closing
 * segment) and the path is re-centred. Null when there is no such segment.
 */
export function insertFreeformPointOnSegment(
  params: MaskParams,
  bounds: FreeformElementBounds,
  index: number,
  canvasPoint: Pt,
  id: string = generateUUID(),
): MaskParams | null {
  const points = readFreeformPath(params.path);
  const closed = params.closed === true;
  const count = closed && points.length > 1 ? points.length : points.length - 1;
  if (!Number.isInteger(index) || index < 0 || index >= count) return null;
  const f = frameOf(params, bounds);
  // The press in the element's frame: a turn keeps distances, so closeness is judged there.
  const press = canvasToElementFrame(bounds, canvasPoint);
  const local = toLocal(f, press);
  if (!local) return null;
  const endIndex = (index + 1) % points.length;
  const a = points[index];
  const b = points[endIndex];
  const localSegment: CanvasSegment = { start: { x: a.x, y: a.y }, c1: { x: a.x + a.outX, y: a.y + a.outY }, c2: { x: b.x + b.inX, y: b.y + b.inY }, end: { x: b.x, y: b.y } };
  const frameSegment: CanvasSegment = {
    start: toCanvas(f, localSegment.start.x, localSegment.start.y),
    c1: toCanvas(f, localSegment.c1.x, localSegment.c1.y),
    c2: toCanvas(f, localSegment.c2.x, localSegment.c2.y),
    end: toCanvas(f, localSegment.end.x, localSegment.end.y),
  };
  const t = closestCurveParameter(frameSegment, press);
  const p01 = lerp(localSegment.start, localSegment.c1, t);
  const p12 = lerp(localSegment.c1, localSegment.c2, t);
  const p23 = lerp(localSegment.c2, localSegment.end, t);
  const p012 = lerp(p01, p12, t);
  const p123 = lerp(p12, p23, t);
  const split = lerp(p012, p123, t);
  const inserted: FreeformPathPoint = { id, x: split.x, y: split.y, inX: p012.x - split.x, inY: p012.y - split.y, outX: p123.x - split.x, outY: p123.y - split.y };
  const next = points.map((p, i) => {
    if (i === index) return { ...p, outX: p01.x - p.x, outY: p01.y - p.y };
    if (i === endIndex) return { ...p, inX: p23.x - p.x, inY: p23.y - p.y };
    return p;
  });
  const at = endIndex === 0 ? 0 : endIndex;
  next.splice(at, 0, inserted);
  return recentreFreeform({ ...params, path: next }, bounds);
}

/** Removes points; a closed path stays closed only with at least three points left. */
export function deleteFreeformPoints(params: MaskParams, pointIds: ReadonlyArray<string>): MaskParams | null {
  const ids = new Set(pointIds);
  const path = readFreeformPath(params.path);
  const remaining = path.filter((p) => !ids.has(p.id));
  if (remaining.length === path.length) return null;
  return { ...params, path: remaining, closed: params.closed === true && remaining.length >= 3 };
}
