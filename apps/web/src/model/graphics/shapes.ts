// The four shape definitions (rectangle, ellipse, polygon, star): their parameters and drawing.
import type { ParamDefinition, ParamValue } from '@/model/params/types';
import { deepFreeze } from '@/base/utils/freeze';
import { applyAlignedStroke } from './stroke';
import type { GraphicDefinition, GraphicRenderArgs, PathSink, TracePath } from './types';

type Params = GraphicRenderArgs['params'];

export const STROKE_PARAMS: ReadonlyArray<ParamDefinition> = deepFreeze([
  { key: 'fill', label: 'Fill', type: 'color', default: '#ffffff' },
  { key: 'stroke', label: 'Color', type: 'color', default: '#000000', group: 'stroke' },
  { key: 'strokeWidth', label: 'Width', type: 'number', default: 0, min: 0, max: 64, step: 1, shortLabel: 'W', group: 'stroke' },
  {
    key: 'strokeAlign',
    label: 'Stroke align',
    type: 'select',
    default: 'center',
    group: 'stroke',
    options: [
      { value: 'inside', label: 'Inside' },
      { value: 'center', label: 'Center' },
      { value: 'outside', label: 'Outside' },
    ],
  },
]);

const cornerRadius: ParamDefinition = { key: 'cornerRadius', label: 'Corner radius', type: 'number', default: 0, min: 0, max: 50, step: 1, shortLabel: 'R' };

const num = (params: Params, key: string, fallback: number): number => {
  const v: ParamValue | undefined = params[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
};
const str = (params: Params, key: string, fallback: string): string => {
  const v = params[key];
  return typeof v === 'string' && v !== '' ? v : fallback;
};
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** What every shape shares: colours, stroke width and alignment, and the inset the stroke needs. */
export function readStrokeStyle(params: Params): { fill: string; stroke: string; strokeWidth: number; strokeAlign: string; inset: number } {
  const strokeWidth = Math.max(0, num(params, 'strokeWidth', 0));
  const strokeAlign = str(params, 'strokeAlign', 'center');
  // A centred stroke needs half its width inside the canvas, an outside stroke all of it.
  const inset = strokeAlign === 'center' ? strokeWidth / 2 : strokeAlign === 'outside' ? strokeWidth : 0;
  return { fill: str(params, 'fill', '#ffffff'), stroke: str(params, 'stroke', '#000000'), strokeWidth, strokeAlign, inset };
}

function drawShape(args: GraphicRenderArgs, trace: (inset: number) => TracePath): void {
  const { ctx, params, width, height } = args;
  const style = readStrokeStyle(params);
  const path = trace(style.inset);
  ctx.clearRect(0, 0, width, height);
  ctx.beginPath();
  path(ctx);
  ctx.fillStyle = style.fill;
  ctx.fill();
  applyAlignedStroke({ ctx, path, strokeWidth: style.strokeWidth, strokeAlign: style.strokeAlign, strokeColor: style.stroke });
}

/** A rounded rectangle path (radius 0 gives sharp corners). */
export function traceRoundedRect(x: number, y: number, w: number, h: number, r: number): TracePath {
  return (p: PathSink) => {
    if (r <= 0) {
      p.moveTo(x, y);
      p.lineTo(x + w, y);
      p.lineTo(x + w, y + h);
      p.lineTo(x, y + h);
      p.closePath();
      return;
    }
    p.moveTo(x + r, y);
    p.arcTo(x + w, y, x + w, y + h, r);
    p.arcTo(x + w, y + h, x, y + h, r);
    p.arcTo(x, y + h, x, y, r);
    p.arcTo(x, y, x + w, y, r);
    p.closePath();
  };
}

export function rectangleGeometry(params: Params, width: number, height: number, inset: number) {
  const w = Math.max(1, width - inset * 2);
  const h = Math.max(1, height - inset * 2);
  const radius = (Math.min(w, h) / 2) * (Math.min(Math.max(0, num(params, 'cornerRadius', 0)), 50) / 50);
  return { x: inset, y: inset, w, h, radius };
}

export function polygonGeometry(params: Params, width: number, height: number, inset: number) {
  const sides = clamp(Math.round(num(params, 'sides', 5)), 3, 12);
  const R = Math.max(1, Math.min(width, height) / 2 - inset);
  const cx = width / 2;
  const cy = height / 2;
  const vertices = Array.from({ length: sides }, (_, i) => {
    const a = -Math.PI / 2 + (2 * Math.PI * i) / sides;
    return { x: cx + R * Math.cos(a), y: cy + R * Math.sin(a) };
  });
  const r = R * Math.sin(Math.PI / sides) * (Math.min(Math.max(0, num(params, 'cornerRadius', 0)), 50) / 50);
  return { sides, R, vertices, cornerRadius: r };
}

function tracePolygon(vertices: ReadonlyArray<{ x: number; y: number }>, r: number): TracePath {
  return (p: PathSink) => {
    const n = vertices.length;
    if (r <= 0) {
      vertices.forEach((v, i) => (i === 0 ? p.moveTo(v.x, v.y) : p.lineTo(v.x, v.y)));
      p.closePath();
      return;
    }
    for (let i = 0; i < n; i += 1) {
      const v = vertices[i];
      const prev = vertices[(i - 1 + n) % n];
      const next = vertices[(i + 1) % n];
      const toPrev = { x: prev.x - v.x, y: prev.y - v.y };
      const toNext = { x: next.x - v.x, y: next.y - v.y };
      const lenPrev = Math.hypot(toPrev.x, toPrev.y);
      const lenNext = Math.hypot(toNext.x, toNext.y);
      const up = { x: toPrev.x / lenPrev, y: toPrev.y / lenPrev };
      const un = { x: toNext.x / lenNext, y: toNext.y / lenNext };
      const angle = Math.acos(clamp(up.x * un.x + up.y * un.y, -1, 1));
      const largest = Math.min(lenPrev, lenNext) / 2;
      const offset = Math.min(r / Math.tan(angle / 2), largest);
      const start = { x: v.x + up.x * offset, y: v.y + up.y * offset };
      const end = { x: v.x + un.x * offset, y: v.y + un.y * offset };
      if (i === 0) p.moveTo(start.x, start.y);
      else p.lineTo(start.x, start.y);
      p.arcTo(v.x, v.y, end.x, end.y, Math.min(r, largest));
    }
    p.closePath();
  };
}

export function starGeometry(params: Params, width: number, height: number, inset: number) {
  const points = clamp(Math.round(num(params, 'points', 5)), 3, 12);
  const depth = clamp(num(params, 'depth', 45), 1, 99) / 100;
  const outer = Math.max(1, Math.min(width, height) / 2 - inset);
  const inner = outer * depth;
  const cx = width / 2;
  const cy = height / 2;
  const vertices = Array.from({ length: points * 2 }, (_, i) => {
    const a = -Math.PI / 2 + (Math.PI * i) / points;
    const radius = i % 2 === 0 ? outer : inner;
    return { x: cx + radius * Math.cos(a), y: cy + radius * Math.sin(a) };
  });
  return { points, depth, outer, inner, vertices };
}

export const rectangleGraphic: GraphicDefinition = {
  id: 'rectangle',
  name: 'Rectangle',
  keywords: ['rectangle', 'square', 'box'],
  params: [...STROKE_PARAMS, cornerRadius],
  render(args) {
    drawShape(args, (inset) => {
      const g = rectangleGeometry(args.params, args.width, args.height, inset);
      return traceRoundedRect(g.x, g.y, g.w, g.h, g.radius);
    });
  },
};

export const ellipseGraphic: GraphicDefinition = {
  id: 'ellipse',
  name: 'Ellipse',
  keywords: ['ellipse', 'circle', 'oval'],
  params: [...STROKE_PARAMS],
  render(args) {
    drawShape(args, (inset) => {
      const rx = Math.max(1, args.width / 2 - inset);
      const ry = Math.max(1, args.height / 2 - inset);
      return (p) => p.ellipse(args.width / 2, args.height / 2, rx, ry, 0, 0, Math.PI * 2);
    });
  },
};

export const polygonGraphic: GraphicDefinition = {
  id: 'polygon',
  name: 'Polygon',
  keywords: ['polygon', 'triangle', 'pentagon', 'hexagon', 'diamond'],
  params: [...STROKE_PARAMS, { key: 'sides', label: 'Sides', type: 'number', default: 5, min: 3, max: 12, step: 1, shortLabel: 'S' }, cornerRadius],
  render(args) {
    drawShape(args, (inset) => {
      const g = polygonGeometry(args.params, args.width, args.height, inset);
      return tracePolygon(g.vertices, g.cornerRadius);
    });
  },
};

export const starGraphic: GraphicDefinition = {
  id: 'star',
  name: 'Star',
  keywords: ['star', 'sparkle', 'burst'],
  params: [
    ...STROKE_PARAMS,
    { key: 'points', label: 'Points', type: 'number', default: 5, min: 3, max: 12, step: 1, shortLabel: 'P' },
    { key: 'depth', label: 'Depth', type: 'number', default: 45, min: 1, max: 99, step: 1, shortLabel: 'D' },
  ],
  render(args) {
    drawShape(args, (inset) => tracePolygon(starGeometry(args.params, args.width, args.height, inset).vertices, 0));
  },
};

export const DEFAULT_GRAPHICS: ReadonlyArray<GraphicDefinition> = [rectangleGraphic, ellipseGraphic, polygonGraphic, starGraphic];
