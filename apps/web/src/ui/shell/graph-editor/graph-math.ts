// Geometry of the bezier graph and the preset thumbnails: unit ↔ view-box mapping, handle dragging, curve sampling.
import { BUILTIN_PRESETS, presetMatchesCurve, type EasingPreset } from '@/model/animation/presets';
import type { NormalizedCubicBezier } from '@/model/animation/types';

export const GRAPH = Object.freeze({
  width: 140,
  height: 94,
  padding: 12,
  viewWidth: 164,
  viewHeight: 118,
  handleRadius: 3.5,
  endPointRadius: 2,
  curvePieces: 64,
  minValue: -0.5,
  maxValue: 1.5,
  snapDistance: 0.06,
});

export const THUMBNAIL = Object.freeze({ width: 40, height: 22, padX: 4, padY: 3, pieces: 24 });

export type HandleIndex = 0 | 1;

export function unitToGraph(u: number, v: number): { x: number; y: number } {
  return { x: GRAPH.padding + u * GRAPH.width, y: GRAPH.padding + (1 - v) * GRAPH.height };
}

/** Where a handle is drawn: at its point, or at the view box's edge (a radius inside) when it would leave it. */
export function handleDrawPoint(u: number, v: number): { x: number; y: number } {
  const { x, y } = unitToGraph(u, v);
  return { x, y: Math.min(GRAPH.viewHeight - GRAPH.handleRadius, Math.max(GRAPH.handleRadius, y)) };
}

/** A pointer in view-box units → the handle's unit point: time 0..1, value −0.5..1.5 snapped to 0 or 1 unless Shift is held. */
export function graphPointToHandle(x: number, y: number, shiftKey: boolean): [number, number] {
  const u = Math.min(1, Math.max(0, (x - GRAPH.padding) / GRAPH.width));
  let v = Math.min(GRAPH.maxValue, Math.max(GRAPH.minValue, 1 - (y - GRAPH.padding) / GRAPH.height));
  if (!shiftKey) {
    if (Math.abs(v) <= GRAPH.snapDistance) v = 0;
    else if (Math.abs(v - 1) <= GRAPH.snapDistance) v = 1;
  }
  return [u, v];
}

export function withHandle(curve: NormalizedCubicBezier, handle: HandleIndex, point: [number, number]): NormalizedCubicBezier {
  const next = [...curve] as [number, number, number, number];
  next[handle * 2] = point[0];
  next[handle * 2 + 1] = point[1];
  return next;
}

/** The cubic Bernstein form from 0 to 1 with inner control values a and b. */
export const bernstein = (p: number, a: number, b: number): number => 3 * (1 - p) ** 2 * p * a + 3 * (1 - p) * p ** 2 * b + p ** 3;

/** The curve as `pieces` straight pieces, each point mapped by `map` from unit (x, y). */
export function sampleCurvePath(curve: NormalizedCubicBezier, pieces: number, map: (x: number, y: number) => { x: number; y: number }): string {
  const [x1, y1, x2, y2] = curve;
  const points: string[] = [];
  for (let i = 0; i <= pieces; i++) {
    const p = i / pieces;
    const { x, y } = map(bernstein(p, x1, x2), bernstein(p, y1, y2));
    points.push(`${i === 0 ? 'M' : 'L'}${x.toFixed(2)} ${y.toFixed(2)}`);
  }
  return points.join(' ');
}

export const graphCurvePath = (curve: NormalizedCubicBezier): string => sampleCurvePath(curve, GRAPH.curvePieces, unitToGraph);

export function thumbnailPath(curve: NormalizedCubicBezier): string {
  const w = THUMBNAIL.width - 2 * THUMBNAIL.padX;
  const h = THUMBNAIL.height - 2 * THUMBNAIL.padY;
  return sampleCurvePath(curve, THUMBNAIL.pieces, (x, y) => ({ x: THUMBNAIL.padX + x * w, y: THUMBNAIL.padY + (1 - y) * h }));
}

/** The preset marked active for a curve: the first match among built-in, then saved presets. */
export function findActivePreset(curve: NormalizedCubicBezier | null, saved: ReadonlyArray<EasingPreset>): EasingPreset | null {
  if (!curve) return null;
  return [...BUILTIN_PRESETS, ...saved].find((preset) => presetMatchesCurve(preset, curve)) ?? null;
}
