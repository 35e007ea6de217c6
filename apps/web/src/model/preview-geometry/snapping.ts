/**
 * Snapping on the preview: positions to the canvas centre and edges, scales so an edge lands on
 * them, rotations to quarter turns. Positions and lines are in element-position coordinates
 * (0 = canvas centre); thresholds are canvas pixels.
 */

export interface SnapLine {
  readonly type: 'horizontal' | 'vertical';
  readonly position: number;
  /** A line along a rotated element's axes (mask snapping): turned by `degrees` about `pivot`. */
  readonly turn?: { readonly degrees: number; readonly pivot: { readonly x: number; readonly y: number } };
}

export type SnapEdge = 'left' | 'right' | 'top' | 'bottom';

export const SNAP_THRESHOLD_SCREEN_PX = 8;
export const MIN_SCALE_MAGNITUDE = 0.01;
export const ROTATION_SNAP_STEP = 90;
export const ROTATION_SNAP_THRESHOLD = 5;

interface Size {
  readonly width: number;
  readonly height: number;
}

/** Half extents of the axis-aligned box around a w x h box rotated by `rotation` degrees. */
export function rotatedHalfExtents(width: number, height: number, rotation: number): { x: number; y: number } {
  const r = (rotation * Math.PI) / 180;
  const c = Math.abs(Math.cos(r));
  const s = Math.abs(Math.sin(r));
  const w = Math.abs(width);
  const h = Math.abs(height);
  return { x: (w * c + h * s) / 2, y: (w * s + h * c) / 2 };
}

const targetsFor = (extent: number) => [0, -extent / 2, extent / 2];

function snapAxis(proposed: number, half: number, extent: number, threshold: number): { value: number; line: number | null } {
  let best: { value: number; line: number; distance: number } | null = null;
  for (const target of targetsFor(extent)) {
    for (const candidate of [target, target + half, target - half]) {
      const distance = Math.abs(candidate - proposed);
      if (distance <= threshold && (!best || distance < best.distance)) best = { value: candidate, line: target, distance };
    }
  }
  return best ? { value: best.value, line: best.line } : { value: proposed, line: null };
}

/** Snaps a proposed element position so its centre or an edge sits on the canvas centre or an edge. */
export function snapPosition({
  proposedPosition,
  canvasSize,
  elementSize,
  rotation,
  snapThreshold,
}: {
  proposedPosition: { x: number; y: number };
  canvasSize: Size;
  elementSize: Size;
  rotation: number;
  snapThreshold: { x: number; y: number };
}): { position: { x: number; y: number }; activeLines: SnapLine[] } {
  const half = rotatedHalfExtents(elementSize.width, elementSize.height, rotation);
  const x = snapAxis(proposedPosition.x, half.x, canvasSize.width, snapThreshold.x);
  const y = snapAxis(proposedPosition.y, half.y, canvasSize.height, snapThreshold.y);
  const activeLines: SnapLine[] = [];
  if (x.line !== null) activeLines.push({ type: 'vertical', position: x.line });
  if (y.line !== null) activeLines.push({ type: 'horizontal', position: y.line });
  return { position: { x: x.value, y: y.value }, activeLines };
}

interface Candidate {
  scale: number;
  distance: number;
  edge: SnapEdge;
  line: SnapLine;
}

function better(current: Candidate | null, next: Candidate, preferred: ReadonlyArray<SnapEdge>): boolean {
  if (!current) return true;
  if (next.distance < current.distance) return true;
  return next.distance === current.distance && preferred.includes(next.edge) && !preferred.includes(current.edge);
}

/**
 * Uniform scaling: the factor (relative to `elementSize`) that puts a box edge on a canvas target
 * when that edge is within the threshold at the proposed factor.
 */
export function snapScale({
  proposedScale,
  position,
  elementSize,
  rotation,
  canvasSize,
  snapThreshold,
  preferredEdges = [],
}: {
  proposedScale: number;
  position: { x: number; y: number };
  elementSize: Size;
  rotation: number;
  canvasSize: Size;
  snapThreshold: { x: number; y: number };
  preferredEdges?: ReadonlyArray<SnapEdge>;
}): { scale: number; activeLines: SnapLine[] } {
  const unit = rotatedHalfExtents(elementSize.width, elementSize.height, rotation);
  const f = Math.abs(proposedScale);
  const sign = proposedScale < 0 ? -1 : 1;
  let best: Candidate | null = null;
  const consider = (edge: SnapEdge, edgeNow: number, target: number, factor: number, threshold: number, line: SnapLine) => {
    const distance = Math.abs(edgeNow - target);
    if (distance > threshold || !(Math.abs(factor) > MIN_SCALE_MAGNITUDE) || !Number.isFinite(factor)) return;
    const candidate = { scale: factor * sign, distance, edge, line };
    if (better(best, candidate, preferredEdges)) best = candidate;
  };
  for (const target of targetsFor(canvasSize.width)) {
    const line: SnapLine = { type: 'vertical', position: target };
    if (unit.x > 0) {
      consider('left', position.x - f * unit.x, target, (position.x - target) / unit.x, snapThreshold.x, line);
      consider('right', position.x + f * unit.x, target, (target - position.x) / unit.x, snapThreshold.x, line);
    }
  }
  for (const target of targetsFor(canvasSize.height)) {
    const line: SnapLine = { type: 'horizontal', position: target };
    if (unit.y > 0) {
      consider('top', position.y - f * unit.y, target, (position.y - target) / unit.y, snapThreshold.y, line);
      consider('bottom', position.y + f * unit.y, target, (target - position.y) / unit.y, snapThreshold.y, line);
    }
  }
  const chosen = best as Candidate | null;
  const scale = chosen ? chosen.scale : proposedScale;
  // Every target within a pixel of the snapped box's (preferred) edges is shown, each once.
  const magnitude = Math.abs(scale);
  const edges: Array<{ edge: SnapEdge; at: number; type: SnapLine['type'] }> = [
    { edge: 'left', at: position.x - magnitude * unit.x, type: 'vertical' },
    { edge: 'right', at: position.x + magnitude * unit.x, type: 'vertical' },
    { edge: 'top', at: position.y - magnitude * unit.y, type: 'horizontal' },
    { edge: 'bottom', at: position.y + magnitude * unit.y, type: 'horizontal' },
  ];
  const activeLines: SnapLine[] = [];
  if (chosen) {
    for (const e of edges) {
      if (preferredEdges.length > 0 && !preferredEdges.includes(e.edge)) continue;
      for (const target of targetsFor(e.type === 'vertical' ? canvasSize.width : canvasSize.height)) {
        if (Math.abs(e.at - target) <= 1 && !activeLines.some((l) => l.type === e.type && l.position === target)) activeLines.push({ type: e.type, position: target });
      }
    }
  }
  return { scale, activeLines };
}

export interface AxisSnap {
  readonly scale: number;
  readonly line: SnapLine | null;
}

/**
 * Per-axis scaling: each axis's scale is solved so one box edge lands on a target, the other
 * axis's contribution fixed. `baseSize` is the size at scale 1.
 */
export function snapScaleAxes({
  proposedScaleX,
  proposedScaleY,
  position,
  baseSize,
  rotation,
  canvasSize,
  snapThreshold,
  preferredEdges = [],
}: {
  proposedScaleX: number;
  proposedScaleY: number;
  position: { x: number; y: number };
  baseSize: Size;
  rotation: number;
  canvasSize: Size;
  snapThreshold: { x: number; y: number };
  preferredEdges?: ReadonlyArray<SnapEdge>;
}): { x: AxisSnap; y: AxisSnap } {
  const r = (rotation * Math.PI) / 180;
  const c = Math.abs(Math.cos(r));
  const s = Math.abs(Math.sin(r));
  const bw = Math.abs(baseSize.width);
  const bh = Math.abs(baseSize.height);
  const ax = Math.abs(proposedScaleX);
  const ay = Math.abs(proposedScaleY);
  const hx = (ax * bw * c + ay * bh * s) / 2;
  const hy = (ax * bw * s + ay * bh * c) / 2;

  const solve = (axis: 'x' | 'y'): AxisSnap => {
    const proposed = axis === 'x' ? proposedScaleX : proposedScaleY;
    const sign = proposed < 0 ? -1 : 1;
    const own = axis === 'x' ? bw : bh;
    // Coefficients of this axis's magnitude in the horizontal and vertical half extents.
    const kx = axis === 'x' ? (own * c) / 2 : (own * s) / 2;
    const ky = axis === 'x' ? (own * s) / 2 : (own * c) / 2;
    const fixedX = hx - kx * (axis === 'x' ? ax : ay);
    const fixedY = hy - ky * (axis === 'x' ? ax : ay);
    let best: Candidate | null = null;
    const consider = (edge: SnapEdge, edgeNow: number, target: number, magnitude: number, threshold: number, line: SnapLine) => {
      const distance = Math.abs(edgeNow - target);
      if (distance > threshold || !(magnitude > MIN_SCALE_MAGNITUDE) || !Number.isFinite(magnitude)) return;
      const candidate = { scale: magnitude * sign, distance, edge, line };
      if (better(best, candidate, preferredEdges)) best = candidate;
    };
    if (kx > 1e-6 * own / 2 && (axis === 'x' ? c : s) > 1e-6) {
      for (const target of targetsFor(canvasSize.width)) {
        const line: SnapLine = { type: 'vertical', position: target };
        consider('left', position.x - hx, target, (position.x - target - fixedX) / kx, snapThreshold.x, line);
        consider('right', position.x + hx, target, (target - position.x - fixedX) / kx, snapThreshold.x, line);
      }
    }
    if (ky > 1e-6 * own / 2 && (axis === 'x' ? s : c) > 1e-6) {
      for (const target of targetsFor(canvasSize.height)) {
        const line: SnapLine = { type: 'horizontal', position: target };
        consider('top', position.y - hy, target, (position.y - target - fixedY) / ky, snapThreshold.y, line);
        consider('bottom', position.y + hy, target, (target - position.y - fixedY) / ky, snapThreshold.y, line);
      }
    }
    const chosen = best as Candidate | null;
    return chosen ? { scale: chosen.scale, line: chosen.line } : { scale: proposed, line: null };
  };
  return { x: solve('x'), y: solve('y') };
}

/** Snaps to the nearest quarter turn when within 5 degrees. */
export function snapRotation(rotation: number): number {
  const nearest = Math.round(rotation / ROTATION_SNAP_STEP) * ROTATION_SNAP_STEP;
  return Math.abs(rotation - nearest) <= ROTATION_SNAP_THRESHOLD ? nearest + 0 : rotation;
}
