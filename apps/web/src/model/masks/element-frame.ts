/**
 * The element's frame for mask handles: a mask is drawn in its element's own canvas, which is then
 * turned by the element's rotation about its centre, so handles are laid out and pointer positions
 * read in that frame and turned to and from canvas pixels here. Mirroring is carried by the signed
 * bounds sizes, as before; only the rotation is handled here.
 */
import type { SnapLine } from '@/model/preview-geometry/snapping';

interface Pt {
  readonly x: number;
  readonly y: number;
}

/** The element's centre in canvas pixels and its rotation in degrees (0 when absent). */
export interface ElementTurn {
  readonly cx: number;
  readonly cy: number;
  readonly rotation?: number;
}

function turn({ cx, cy }: ElementTurn, degrees: number, p: Pt): Pt {
  if (degrees === 0) return p;
  const r = (degrees * Math.PI) / 180;
  const dx = p.x - cx;
  const dy = p.y - cy;
  return { x: cx + dx * Math.cos(r) - dy * Math.sin(r), y: cy + dx * Math.sin(r) + dy * Math.cos(r) };
}

/** A point of the element's unturned frame, in canvas pixels. */
export function elementFrameToCanvas(element: ElementTurn, p: Pt): Pt {
  return turn(element, element.rotation ?? 0, p);
}

/** A canvas point in the element's unturned frame. */
export function canvasToElementFrame(element: ElementTurn, p: Pt): Pt {
  return turn(element, -(element.rotation ?? 0), p);
}

/** An angle of the element's frame as seen on the canvas. */
export function elementFrameAngle(element: ElementTurn, degrees: number): number {
  return degrees + (element.rotation ?? 0);
}

/**
 * Snap lines found in the element's frame, turned with it; `pivot` is the element's centre in
 * position coordinates (0 = canvas centre), where the lines' positions are given.
 */
export function turnSnapLines(lines: ReadonlyArray<SnapLine>, element: ElementTurn, canvasSize: { readonly width: number; readonly height: number }): SnapLine[] {
  const degrees = element.rotation ?? 0;
  if (degrees === 0) return [...lines];
  const pivot = { x: element.cx - canvasSize.width / 2, y: element.cy - canvasSize.height / 2 };
  return lines.map((line) => ({ ...line, turn: { degrees, pivot } }));
}

/** Two far points (position coordinates) of a turned snap line, `reach` either side of its pivot. */
export function turnedSnapLineEnds(line: SnapLine & { turn: NonNullable<SnapLine['turn']> }, reach: number): [Pt, Pt] {
  const { degrees, pivot } = line.turn;
  const ends: [Pt, Pt] =
    line.type === 'vertical'
      ? [{ x: line.position, y: pivot.y - reach }, { x: line.position, y: pivot.y + reach }]
      : [{ x: pivot.x - reach, y: line.position }, { x: pivot.x + reach, y: line.position }];
  const element = { cx: pivot.x, cy: pivot.y, rotation: degrees };
  return [elementFrameToCanvas(element, ends[0]), elementFrameToCanvas(element, ends[1])];
}
