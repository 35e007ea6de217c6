/** Outlines of the box kinds (rectangle, ellipse, heart, diamond, star and the cinematic band). */
import { maskCenter, readNumber, strokeOffset } from './params';
import { polygonPath, rotateOffset, toRadians, type MaskPath, type Point } from './path';
import type { MaskParams, MaskRenderArgs } from './types';

export type BoxShape = 'rectangle' | 'ellipse' | 'heart' | 'diamond' | 'star' | 'cinematic-bars';

export const MIN_MASK_DIMENSION = 0.01;

/** Half sizes in pixels; the band is never narrower than the element. */
export function boxHalfSizes(shape: BoxShape, params: MaskParams, width: number, height: number): { hw: number; hh: number } {
  const w = Math.max(readNumber(params, 'width', 0.6), MIN_MASK_DIMENSION) * width;
  const h = Math.max(readNumber(params, 'height', 0.6), MIN_MASK_DIMENSION) * height;
  return { hw: (shape === 'cinematic-bars' ? Math.max(readNumber(params, 'width', 1) * width, width) : w) / 2, hh: h / 2 };
}

/** The shape with the given half sizes around the mask centre, rotated by the mask's rotation. */
export function buildBoxShapePath(shape: BoxShape, params: MaskParams, width: number, height: number, hw: number, hh: number): MaskPath {
  const centre = maskCenter(params, width, height);
  const radians = toRadians(readNumber(params, 'rotation', 0));
  const at = (dx: number, dy: number): Point => {
    const r = rotateOffset(dx, dy, radians);
    return { x: centre.x + r.x, y: centre.y + r.y };
  };
  switch (shape) {
    case 'rectangle':
    case 'cinematic-bars':
      return polygonPath([at(-hw, -hh), at(hw, -hh), at(hw, hh), at(-hw, hh)]);
    case 'diamond':
      return polygonPath([at(0, -hh), at(hw, 0), at(0, hh), at(-hw, 0)]);
    case 'star': {
      const points: Point[] = [];
      for (let i = 0; i < 10; i += 1) {
        const angle = (i * Math.PI) / 5 - Math.PI / 2;
        const k = i % 2 === 0 ? 1 : 0.45;
        points.push(at(Math.cos(angle) * hw * k, Math.sin(angle) * hh * k));
      }
      return polygonPath(points);
    }
    case 'ellipse':
      return [{ op: 'ellipse', x: centre.x, y: centre.y, rx: hw, ry: hh, rotation: radians }];
    case 'heart': {
      const start = at(0, -0.475 * hh);
      const curve = (c1: Point, c2: Point, end: Point) => ({ op: 'bezierCurveTo' as const, c1x: c1.x, c1y: c1.y, c2x: c2.x, c2y: c2.y, x: end.x, y: end.y });
      return [
        { op: 'moveTo', x: start.x, y: start.y },
        curve(at(hw, -1.225 * hh), at(hw, -0.125 * hh), at(0, 0.725 * hh)),
        curve(at(-hw, -0.125 * hh), at(-hw, -1.225 * hh), start),
        { op: 'closePath' },
      ];
    }
  }
}

export function buildBoxBodyPath(shape: BoxShape, { params, width, height }: MaskRenderArgs): MaskPath {
  const { hw, hh } = boxHalfSizes(shape, params, width, height);
  return buildBoxShapePath(shape, params, width, height, hw, hh);
}

/** The outline the stroke is centred on: half sizes moved by the alignment's offset, at least 1. */
export function buildBoxStrokePath(shape: BoxShape, { params, width, height }: MaskRenderArgs): MaskPath {
  const { hw, hh } = boxHalfSizes(shape, params, width, height);
  const offset = strokeOffset(params);
  return buildBoxShapePath(shape, params, width, height, Math.max(1, hw + offset), Math.max(1, hh + offset));
}
