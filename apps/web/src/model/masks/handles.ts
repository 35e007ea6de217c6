/** Mask handles on the preview: their ids and keys, what is drawn for them, and the shared frame maths. */
import type { ElementBounds } from '@/model/preview-geometry/element-bounds';
import type { SnapLine } from '@/model/preview-geometry/snapping';
import { readNumber } from './params';
import type { MaskPath } from './path';
import type { MaskParams } from './types';

export type MaskSide = 'left' | 'right' | 'top' | 'bottom';

export type MaskHandleId =
  | { readonly kind: 'position' | 'rotation' | 'feather' | 'scale' }
  | { readonly kind: 'edge'; readonly side: MaskSide }
  | { readonly kind: 'corner'; readonly corner: { readonly x: 'left' | 'right'; readonly y: 'top' | 'bottom' } }
  | { readonly kind: 'anchor'; readonly pointId: string }
  | { readonly kind: 'segment'; readonly index: number };

export function maskHandleKey(id: MaskHandleId): string {
  switch (id.kind) {
    case 'edge':
      return id.side;
    case 'corner':
      return `${id.corner.y}-${id.corner.x}`;
    case 'anchor':
      return `point:${id.pointId}:anchor`;
    case 'segment':
      return `segment:${id.index}`;
    default:
      return id.kind;
  }
}

export function parseMaskHandleKey(key: string): MaskHandleId | null {
  if (key === 'position' || key === 'rotation' || key === 'feather' || key === 'scale') return { kind: key };
  if (key === 'left' || key === 'right' || key === 'top' || key === 'bottom') return { kind: 'edge', side: key };
  const corner = /^(top|bottom)-(left|right)$/.exec(key);
  if (corner) return { kind: 'corner', corner: { y: corner[1] as 'top' | 'bottom', x: corner[2] as 'left' | 'right' } };
  const anchor = /^point:(.+):anchor$/.exec(key);
  if (anchor) return { kind: 'anchor', pointId: anchor[1] };
  const segment = /^segment:(\d+)$/.exec(key);
  if (segment) return { kind: 'segment', index: Number(segment[1]) };
  return null;
}

export interface MaskHandlePosition {
  readonly id: string;
  readonly x: number;
  readonly y: number;
  readonly cursor: string;
  readonly kind: 'corner' | 'edge' | 'icon' | 'point';
  readonly isSelected?: boolean;
  readonly edgeAxis?: 'horizontal' | 'vertical';
  readonly rotation?: number;
  readonly icon?: 'rotate' | 'feather';
}

interface Draggable {
  readonly handleId?: string;
  readonly cursor?: string;
}
export type MaskOverlay =
  | (Draggable & { readonly kind: 'line'; readonly start: Pt; readonly end: Pt })
  | (Draggable & { readonly kind: 'rect'; readonly center: Pt; readonly width: number; readonly height: number; readonly rotation: number; readonly dashed?: boolean })
  | (Draggable & { readonly kind: 'shape'; readonly center: Pt; readonly width: number; readonly height: number; readonly rotation: number; readonly pathData: string })
  | (Draggable & { readonly kind: 'canvas-path'; readonly pathData: string; readonly strokeWidth?: number; readonly strokeOpacity?: number });

export interface Pt {
  readonly x: number;
  readonly y: number;
}

export interface MaskInteractionArgs {
  readonly params: MaskParams;
  readonly bounds: ElementBounds;
  /** Screen pixels per canvas pixel. */
  readonly displayScale: number;
  readonly scaleX?: number;
  readonly scaleY?: number;
  /** Ids of the selected freeform points. */
  readonly selectedPointIds?: ReadonlyArray<string>;
}

export interface MaskInteractionResult {
  readonly handles: MaskHandlePosition[];
  readonly overlays: MaskOverlay[];
}

export interface MaskParamUpdateArgs {
  readonly handleId: string;
  readonly startParams: MaskParams;
  /** Canvas pixels since the press. */
  readonly deltaX: number;
  readonly deltaY: number;
  readonly startCanvasX: number;
  readonly startCanvasY: number;
  readonly bounds: ElementBounds;
  readonly canvasSize: { readonly width: number; readonly height: number };
}

export interface MaskSnapArgs {
  readonly handleId: string;
  readonly startParams: MaskParams;
  readonly proposedParams: MaskParams;
  readonly bounds: ElementBounds;
  readonly canvasSize: { readonly width: number; readonly height: number };
  /** Canvas pixels. */
  readonly snapThreshold: { readonly x: number; readonly y: number };
}

export interface MaskInteraction {
  getInteraction(args: MaskInteractionArgs): MaskInteractionResult;
  snap(args: MaskSnapArgs): { params: MaskParams; activeLines: SnapLine[] };
}

export type ComputeMaskParamUpdate = (args: MaskParamUpdateArgs) => Record<string, unknown>;

export const MASK_HANDLE_OFFSET_PX = 20;
export const FEATHER_HANDLE_SCALE = 0.11;
export const SPLIT_LINE_EXTENT = 50;
export const SEGMENT_DRAG_THRESHOLD_PX = 4;
export const SEGMENT_HIT_STROKE = 12;
export const MIN_MASK_DIMENSION = 0.01;

export const toRadians = (d: number): number => (d * Math.PI) / 180;
export const toDegrees = (r: number): number => (r * 180) / Math.PI;

/** The mask centre in canvas pixels. */
export function maskCanvasCenter(params: MaskParams, bounds: ElementBounds): Pt {
  return { x: bounds.cx + readNumber(params, 'centerX', 0) * bounds.width, y: bounds.cy + readNumber(params, 'centerY', 0) * bounds.height };
}

/** A point of the mask's own rotated frame, in canvas pixels. */
export function maskFramePoint(centre: Pt, rotation: number, lx: number, ly: number): Pt {
  const r = toRadians(rotation);
  return { x: centre.x + lx * Math.cos(r) - ly * Math.sin(r), y: centre.y + lx * Math.sin(r) + ly * Math.cos(r) };
}

/** Degrees wrapped into -180..180. */
export function wrapAngle(delta: number): number {
  return ((((delta + 180) % 360) + 360) % 360) - 180;
}

const fmt = (n: number) => String(Math.round(n * 1000) / 1000);

/** SVG path text of a mask path (ellipses as two arcs). */
export function maskPathToSvg(path: MaskPath): string {
  const parts: string[] = [];
  for (const c of path) {
    switch (c.op) {
      case 'moveTo':
        parts.push(`M${fmt(c.x)} ${fmt(c.y)}`);
        break;
      case 'lineTo':
        parts.push(`L${fmt(c.x)} ${fmt(c.y)}`);
        break;
      case 'bezierCurveTo':
        parts.push(`C${fmt(c.c1x)} ${fmt(c.c1y)} ${fmt(c.c2x)} ${fmt(c.c2y)} ${fmt(c.x)} ${fmt(c.y)}`);
        break;
      case 'ellipse': {
        const deg = fmt(toDegrees(c.rotation));
        const ax = c.rx * Math.cos(c.rotation);
        const ay = c.rx * Math.sin(c.rotation);
        parts.push(`M${fmt(c.x + ax)} ${fmt(c.y + ay)}`);
        parts.push(`A${fmt(c.rx)} ${fmt(c.ry)} ${deg} 1 1 ${fmt(c.x - ax)} ${fmt(c.y - ay)}`);
        parts.push(`A${fmt(c.rx)} ${fmt(c.ry)} ${deg} 1 1 ${fmt(c.x + ax)} ${fmt(c.y + ay)}`);
        parts.push('Z');
        break;
      }
      case 'closePath':
        parts.push('Z');
        break;
    }
  }
  return parts.join(' ');
}
