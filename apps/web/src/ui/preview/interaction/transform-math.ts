/** The maths of the transform handles: their layout around rotated bounds and what a drag does to scale and rotation. */
import type { ElementBounds } from '../../../model/preview-geometry/element-bounds';
import { MIN_SCALE_MAGNITUDE, snapRotation, snapScale, snapScaleAxes, type SnapEdge, type SnapLine } from '../../../model/preview-geometry/snapping';

export type Corner = 'top-left' | 'top-right' | 'bottom-right' | 'bottom-left';
export type Edge = 'right' | 'left' | 'bottom';

export const ROTATION_HANDLE_OFFSET_PX = 24;

export interface Point {
  readonly x: number;
  readonly y: number;
}

export interface ElementTransformValues {
  readonly positionX: number;
  readonly positionY: number;
  readonly scaleX: number;
  readonly scaleY: number;
  readonly rotate: number;
}

const toRadians = (d: number) => (d * Math.PI) / 180;
const toDegrees = (r: number) => (r * 180) / Math.PI;

/** A point of the bounds' own frame (offsets from its centre) in canvas pixels. */
export function boundsPoint(bounds: ElementBounds, lx: number, ly: number): Point {
  const r = toRadians(bounds.rotation);
  return { x: bounds.cx + lx * Math.cos(r) - ly * Math.sin(r), y: bounds.cy + lx * Math.sin(r) + ly * Math.cos(r) };
}

const CORNER_SIGNS: Record<Corner, [number, number]> = {
  'top-left': [-1, -1],
  'top-right': [1, -1],
  'bottom-right': [1, 1],
  'bottom-left': [-1, 1],
};
const EDGE_SIGNS: Record<Edge, [number, number]> = { right: [1, 0], left: [-1, 0], bottom: [0, 1] };

export function cornerPoint(bounds: ElementBounds, corner: Corner): Point {
  const [sx, sy] = CORNER_SIGNS[corner];
  return boundsPoint(bounds, (sx * Math.abs(bounds.width)) / 2, (sy * Math.abs(bounds.height)) / 2);
}

export function edgePoint(bounds: ElementBounds, edge: Edge): Point {
  const [sx, sy] = EDGE_SIGNS[edge];
  return boundsPoint(bounds, (sx * Math.abs(bounds.width)) / 2, (sy * Math.abs(bounds.height)) / 2);
}

/** The rotation handle: `offset` canvas pixels beyond the top edge's middle, along the rotated up direction. */
export function rotationHandlePoint(bounds: ElementBounds, offset: number): Point {
  return boundsPoint(bounds, 0, -Math.abs(bounds.height) / 2 - offset);
}

/** A resize cursor for a handle at the given on-screen angle from the centre (degrees). */
export function resizeCursor(angle: number): 'ew-resize' | 'nwse-resize' | 'ns-resize' | 'nesw-resize' {
  const a = ((angle % 180) + 180) % 180;
  const steps = Math.round(a / 45) % 4;
  return (['ew-resize', 'nwse-resize', 'ns-resize', 'nesw-resize'] as const)[steps];
}

export function handleAngle(bounds: ElementBounds, point: Point): number {
  return toDegrees(Math.atan2(point.y - bounds.cy, point.x - bounds.cx));
}

const keepMagnitude = (value: number, sign: number) => (sign < 0 ? -1 : 1) * Math.max(MIN_SCALE_MAGNITUDE, Math.abs(value));

/** Degrees wrapped into -180..180. */
export function wrapDegrees(delta: number): number {
  let d = ((delta + 180) % 360 + 360) % 360 - 180;
  if (d === -180 && delta > 0) d = 180;
  return d;
}

interface GestureStart {
  readonly bounds: ElementBounds;
  readonly start: ElementTransformValues;
  readonly canvasSize: { width: number; height: number };
  readonly snap: { x: number; y: number } | null;
}

/** Corner drag: scale both axes by the pointer's distance from the centre over the corner's. */
export function cornerScale(args: GestureStart & { corner: Corner; pointer: Point }): { scaleX: number; scaleY: number; activeLines: SnapLine[] } {
  const { bounds, start, pointer } = args;
  const corner = cornerPoint(bounds, args.corner);
  const initial = Math.hypot(corner.x - bounds.cx, corner.y - bounds.cy);
  let factor = initial === 0 ? 1 : Math.hypot(pointer.x - bounds.cx, pointer.y - bounds.cy) / initial;
  let activeLines: SnapLine[] = [];
  if (args.snap) {
    const snapped = snapScale({
      proposedScale: factor,
      position: { x: bounds.cx - args.canvasSize.width / 2, y: bounds.cy - args.canvasSize.height / 2 },
      elementSize: { width: Math.abs(bounds.width), height: Math.abs(bounds.height) },
      rotation: bounds.rotation,
      canvasSize: args.canvasSize,
      snapThreshold: args.snap,
    });
    factor = snapped.scale;
    activeLines = snapped.activeLines;
  }
  return { scaleX: keepMagnitude(start.scaleX * factor, start.scaleX), scaleY: keepMagnitude(start.scaleY * factor, start.scaleY), activeLines };
}

/** Edge drag: the dragged axis's scale from the pointer's projection on the rotated axis; the other keeps its start. */
export function edgeScale(args: GestureStart & { edge: Edge; pointer: Point }): { scaleX: number; scaleY: number; activeLines: SnapLine[] } {
  const { bounds, start, pointer, edge } = args;
  const r = toRadians(bounds.rotation);
  const dx = pointer.x - bounds.cx;
  const dy = pointer.y - bounds.cy;
  const horizontal = edge !== 'bottom';
  const projection = horizontal ? (edge === 'right' ? 1 : -1) * (dx * Math.cos(r) + dy * Math.sin(r)) : -dx * Math.sin(r) + dy * Math.cos(r);
  const startScale = horizontal ? start.scaleX : start.scaleY;
  const size = horizontal ? bounds.width : bounds.height;
  const baseWidth = Math.abs(bounds.width / (start.scaleX || 1));
  const baseHeight = Math.abs(bounds.height / (start.scaleY || 1));
  const baseHalf = Math.abs(size / (startScale || 1)) / 2;
  const sign = startScale < 0 ? -1 : 1;
  // Dragged past the centre the proposed magnitude is negative: it stops at the minimum.
  let scale = baseHalf === 0 ? startScale : sign * Math.max(MIN_SCALE_MAGNITUDE, projection / baseHalf);
  let activeLines: SnapLine[] = [];
  if (args.snap) {
    const snapped = snapScaleAxes({
      proposedScaleX: horizontal ? scale : start.scaleX,
      proposedScaleY: horizontal ? start.scaleY : scale,
      position: { x: bounds.cx - args.canvasSize.width / 2, y: bounds.cy - args.canvasSize.height / 2 },
      baseSize: { width: baseWidth, height: baseHeight },
      rotation: bounds.rotation,
      canvasSize: args.canvasSize,
      snapThreshold: args.snap,
      preferredEdges: [edge as SnapEdge],
    });
    const axis = horizontal ? snapped.x : snapped.y;
    scale = keepMagnitude(axis.scale, startScale);
    activeLines = axis.line ? [axis.line] : [];
  }
  return horizontal ? { scaleX: scale, scaleY: start.scaleY, activeLines } : { scaleX: start.scaleX, scaleY: scale, activeLines };
}

/** Rotation drag: the start rotation plus the pointer's turn about the centre, snapped to quarter turns. */
export function rotationFromDrag({ centre, press, pointer, startRotation, snap }: { centre: Point; press: Point; pointer: Point; startRotation: number; snap: boolean }): number {
  const initial = toDegrees(Math.atan2(press.y - centre.y, press.x - centre.x));
  const current = toDegrees(Math.atan2(pointer.y - centre.y, pointer.x - centre.x));
  const next = startRotation + wrapDegrees(current - initial);
  return snap ? snapRotation(next) : next;
}
