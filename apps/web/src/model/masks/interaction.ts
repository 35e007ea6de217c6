/**
 * What each mask kind offers on the preview: its handles and outlines, how a handle drag changes its
 * parameters, and how those changes snap to the element's centre and edges. Layouts and drags are
 * worked out in the element's unturned frame and turned with the element (`element-frame.ts`), so
 * the handles sit on the mask as it is drawn on a rotated element.
 */
import { MIN_SCALE_MAGNITUDE } from '@/model/preview-geometry/snapping';
import type { ElementBounds } from '@/model/preview-geometry/element-bounds';
import { canvasToElementFrame, elementFrameAngle, elementFrameToCanvas, turnSnapLines } from './element-frame';
import { freeformLocalBounds, freeformToCanvas, freeformSegments, pointToFreeformLocal } from './freeform-edit';
import {
  FEATHER_HANDLE_SCALE,
  MASK_HANDLE_OFFSET_PX,
  MIN_MASK_DIMENSION,
  SEGMENT_HIT_STROKE,
  SPLIT_LINE_EXTENT,
  maskCanvasCenter,
  maskFramePoint,
  maskHandleKey,
  maskPathToSvg,
  parseMaskHandleKey,
  toDegrees,
  toRadians,
  wrapAngle,
  type ComputeMaskParamUpdate,
  type MaskHandlePosition,
  type MaskInteraction,
  type MaskInteractionArgs,
  type MaskOverlay,
  type MaskParamUpdateArgs,
} from './handles';
import { boxOf, frameOf, snapBox, snapCentre, snapRotationParams, snapUniform, type Box } from './mask-snap';
import { readFreeformPath, readNumber } from './params';
import { buildBoxShapePath, type BoxShape } from './shapes';
import type { MaskParams, MaskSizeMode } from './types';

const OUTLINE = { cursor: 'move', handleId: 'position' } as const;
/** A 16 x 16 pen nib whose tip (1, 1) is the hot spot; the crosshair where images are not taken. */
export const PEN_CURSOR =
  "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'%3E%3Cpath d='M1 1l4 11 3-3 5 5 2-2-5-5 3-3z' fill='white' stroke='black' stroke-width='1'/%3E%3C/svg%3E\") 1 1, crosshair";

function boxHandles(box: Box, args: MaskInteractionArgs, feather: number, sizeMode: MaskSizeMode, showScale: boolean): MaskHandlePosition[] {
  const { centre, hw, hh } = box;
  const offset = MASK_HANDLE_OFFSET_PX / args.displayScale;
  const at = (lx: number, ly: number) => elementFrameToCanvas(args.bounds, maskFramePoint(centre, box.rotation, lx, ly));
  const rotation = elementFrameAngle(args.bounds, box.rotation);
  const handles: MaskHandlePosition[] = [];
  const rotate = at(0, -hh - offset);
  handles.push({ id: 'rotation', ...rotate, cursor: 'crosshair', kind: 'icon', icon: 'rotate', rotation });
  const feath = at(0, hh + offset + feather * FEATHER_HANDLE_SCALE);
  handles.push({ id: 'feather', ...feath, cursor: 'ns-resize', kind: 'icon', icon: 'feather', rotation });
  const corner = (y: 'top' | 'bottom', x: 'left' | 'right') => {
    const p = at(x === 'left' ? -hw : hw, y === 'top' ? -hh : hh);
    handles.push({ id: maskHandleKey({ kind: 'corner', corner: { x, y } }), ...p, cursor: 'nwse-resize', kind: 'corner', rotation });
  };
  const edge = (side: 'left' | 'right' | 'top' | 'bottom') => {
    const horizontal = side === 'left' || side === 'right';
    const p = at(side === 'left' ? -hw : side === 'right' ? hw : 0, side === 'top' ? -hh : side === 'bottom' ? hh : 0);
    handles.push({ id: side, ...p, cursor: horizontal ? 'ew-resize' : 'ns-resize', kind: 'edge', edgeAxis: horizontal ? 'vertical' : 'horizontal', rotation });
  };
  if (sizeMode === 'width-height') {
    corner('top', 'left');
    corner('top', 'right');
    corner('bottom', 'right');
    corner('bottom', 'left');
    edge('left');
    edge('right');
    edge('bottom');
  } else if (sizeMode === 'height-only') {
    edge('top');
    edge('bottom');
  } else if (sizeMode === 'width-only') {
    edge('left');
    edge('right');
  } else if (sizeMode === 'uniform' && showScale) {
    handles.push({ id: 'scale', ...at(hw, hh), cursor: 'nwse-resize', kind: 'corner', rotation });
  }
  return handles;
}

/** A box outline of the element's frame, turned onto the canvas. */
function boxOverlay(box: Box, bounds: ElementBounds): { center: { x: number; y: number }; width: number; height: number; rotation: number } {
  return { center: elementFrameToCanvas(bounds, box.centre), width: box.hw * 2, height: box.hh * 2, rotation: elementFrameAngle(bounds, box.rotation) };
}

// ---- parameter updates shared by the kinds ----

/** A handle drag read in the element's frame: press and pointer turned back, the bounds unturned. */
function inElementFrame(args: MaskParamUpdateArgs): MaskParamUpdateArgs {
  const press = canvasToElementFrame(args.bounds, { x: args.startCanvasX, y: args.startCanvasY });
  const pointer = canvasToElementFrame(args.bounds, { x: args.startCanvasX + args.deltaX, y: args.startCanvasY + args.deltaY });
  return { ...args, startCanvasX: press.x, startCanvasY: press.y, deltaX: pointer.x - press.x, deltaY: pointer.y - press.y, bounds: { ...args.bounds, rotation: 0 } };
}

/** The kind's snapping with its lines turned along the element's axes. */
function turningLines(snap: MaskInteraction['snap']): MaskInteraction['snap'] {
  return (args) => {
    const out = snap(args);
    return { params: out.params, activeLines: turnSnapLines(out.activeLines, args.bounds, args.canvasSize) };
  };
}

function positionUpdate({ startParams, deltaX, deltaY, bounds }: MaskParamUpdateArgs): Record<string, unknown> {
  const w = bounds.width || 1;
  const h = bounds.height || 1;
  return { centerX: readNumber(startParams, 'centerX', 0) + deltaX / w, centerY: readNumber(startParams, 'centerY', 0) + deltaY / h };
}

function rotationUpdate({ startParams, deltaX, deltaY, startCanvasX, startCanvasY, bounds }: MaskParamUpdateArgs): Record<string, unknown> {
  const pivot = maskCanvasCenter(startParams, bounds);
  const before = Math.atan2(startCanvasY - pivot.y, startCanvasX - pivot.x);
  const after = Math.atan2(startCanvasY + deltaY - pivot.y, startCanvasX + deltaX - pivot.x);
  const next = readNumber(startParams, 'rotation', 0) + wrapAngle(toDegrees(after - before));
  return { rotation: ((next % 360) + 360) % 360 };
}

function featherUpdate(args: MaskParamUpdateArgs, split: boolean): Record<string, unknown> {
  const r = toRadians(readNumber(args.startParams, 'rotation', 0));
  const dir = split ? { x: -Math.cos(r), y: -Math.sin(r) } : { x: -Math.sin(r), y: Math.cos(r) };
  const projection = args.deltaX * dir.x + args.deltaY * dir.y;
  const feather = Math.round(readNumber(args.startParams, 'feather', 0) + projection / FEATHER_HANDLE_SCALE);
  return { feather: Math.min(1000, Math.max(0, feather)) };
}

function scaleUpdate(args: MaskParamUpdateArgs): Record<string, unknown> {
  const pivot = maskCanvasCenter(args.startParams, args.bounds);
  const press = Math.hypot(args.startCanvasX - pivot.x, args.startCanvasY - pivot.y);
  const now = Math.hypot(args.startCanvasX + args.deltaX - pivot.x, args.startCanvasY + args.deltaY - pivot.y);
  const factor = press === 0 ? 1 : now / press;
  return { scale: Math.max(MIN_SCALE_MAGNITUDE, readNumber(args.startParams, 'scale', 1) * factor) };
}

function boxSizeUpdate(args: MaskParamUpdateArgs, key: string): Record<string, unknown> | null {
  const id = parseMaskHandleKey(key);
  const { startParams: p, bounds } = args;
  const w = Math.abs(bounds.width) || 1;
  const h = Math.abs(bounds.height) || 1;
  const width = readNumber(p, 'width', 0.6);
  const height = readNumber(p, 'height', 0.6);
  if (id?.kind === 'edge') {
    if (id.side === 'right' || id.side === 'left') return { width: Math.max(MIN_MASK_DIMENSION, width + ((id.side === 'right' ? 2 : -2) * args.deltaX) / w) };
    return { height: Math.max(MIN_MASK_DIMENSION, height + ((id.side === 'bottom' ? 2 : -2) * args.deltaY) / h) };
  }
  if (id?.kind === 'corner') {
    const sx = id.corner.x === 'right' ? 1 : -1;
    const sy = id.corner.y === 'bottom' ? 1 : -1;
    const hw = (width * w) / 2;
    const hh = (height * h) / 2;
    const denominator = Math.hypot(hw, hh);
    const factor = denominator === 0 ? 1 : Math.hypot(sx * args.deltaX + hw, sy * args.deltaY + hh) / denominator;
    return { width: Math.max(MIN_MASK_DIMENSION, width * factor), height: Math.max(MIN_MASK_DIMENSION, height * factor) };
  }
  return null;
}

function commonUpdate(args: MaskParamUpdateArgs, split: boolean): Record<string, unknown> | null {
  switch (args.handleId) {
    case 'position':
      return positionUpdate(args);
    case 'rotation':
      return rotationUpdate(args);
    case 'feather':
      return featherUpdate(args, split);
    case 'scale':
      return scaleUpdate(args);
    default:
      return null;
  }
}

// ---- the kinds ----

export function boxInteraction(shape: BoxShape, sizeMode: MaskSizeMode): { interaction: MaskInteraction; computeParamUpdate: ComputeMaskParamUpdate } {
  return {
    interaction: {
      getInteraction(args) {
        const box = boxOf(shape, args.params, args.bounds);
        const outlined = readNumber(args.params, 'strokeWidth', 0) > 0;
        const overlays: MaskOverlay[] = [{ kind: 'rect', ...boxOverlay(box, args.bounds), dashed: outlined, ...OUTLINE }];
        if (shape !== 'rectangle') {
          const path = buildBoxShapePath(shape, { centerX: 0, centerY: 0, rotation: 0 }, 0, 0, box.hw, box.hh);
          overlays.push({ kind: 'shape', ...boxOverlay(box, args.bounds), pathData: maskPathToSvg(path), ...OUTLINE });
        }
        return { handles: boxHandles(box, args, readNumber(args.params, 'feather', 0), sizeMode, false), overlays };
      },
      snap: turningLines((args) => snapBox(shape, args)),
    },
    computeParamUpdate: (args) => {
      const local = inElementFrame(args);
      return commonUpdate(local, false) ?? boxSizeUpdate(local, local.handleId) ?? {};
    },
  };
}

/** Keeps the split line's point on the canvas, where the element turns it. */
function clampSplitCentre(update: Record<string, unknown>, { bounds, canvasSize }: Pick<MaskParamUpdateArgs, 'bounds' | 'canvasSize'>): Record<string, unknown> {
  if (!('centerX' in update)) return update;
  const w = bounds.width || 1;
  const h = bounds.height || 1;
  const onCanvas = elementFrameToCanvas(bounds, { x: bounds.cx + (update.centerX as number) * w, y: bounds.cy + (update.centerY as number) * h });
  const clamp = (v: number, hi: number) => Math.min(Math.max(v, 0), hi);
  const kept = canvasToElementFrame(bounds, { x: clamp(onCanvas.x, canvasSize.width), y: clamp(onCanvas.y, canvasSize.height) });
  return { ...update, centerX: (kept.x - bounds.cx) / w, centerY: (kept.y - bounds.cy) / h };
}

export const splitInteraction: { interaction: MaskInteraction; computeParamUpdate: ComputeMaskParamUpdate } = {
  interaction: {
    getInteraction({ params, bounds, displayScale }) {
      const centre = maskCanvasCenter(params, bounds);
      const r = toRadians(readNumber(params, 'rotation', 0));
      const normal = { x: Math.cos(r), y: Math.sin(r) };
      const dir = { x: -Math.sin(r), y: Math.cos(r) };
      const reach = SPLIT_LINE_EXTENT * Math.max(Math.abs(bounds.width), Math.abs(bounds.height));
      const offset = MASK_HANDLE_OFFSET_PX / displayScale;
      const feather = readNumber(params, 'feather', 0);
      const rotation = elementFrameAngle(bounds, readNumber(params, 'rotation', 0));
      const at = (along: { x: number; y: number }, by: number) => elementFrameToCanvas(bounds, { x: centre.x + along.x * by, y: centre.y + along.y * by });
      return {
        overlays: [{ kind: 'line', start: at(dir, -reach), end: at(dir, reach), ...OUTLINE }],
        handles: [
          { id: 'rotation', ...at(normal, offset), cursor: 'crosshair', kind: 'icon', icon: 'rotate', rotation },
          { id: 'feather', ...at(normal, -(offset + feather * FEATHER_HANDLE_SCALE)), cursor: 'ew-resize', kind: 'icon', icon: 'feather', rotation },
        ],
      };
    },
    snap: turningLines((args) => {
      if (args.handleId === 'rotation') return snapRotationParams(args.proposedParams);
      if (args.handleId === 'position') return snapCentre(args, frameOf(args), { width: 0, height: 0 });
      return { params: args.proposedParams, activeLines: [] };
    }),
  },
  computeParamUpdate: (args) => {
    const update = commonUpdate(inElementFrame(args), true) ?? {};
    return args.handleId === 'position' ? clampSplitCentre(update, args) : update;
  },
};

/** Text masks: the measured size at scale 1 comes from the text layout. */
export function textInteraction(measure: (params: MaskParams, canvasHeight: number) => { width: number; height: number }): {
  interaction: MaskInteraction;
  computeParamUpdate: ComputeMaskParamUpdate;
} {
  return {
    interaction: {
      getInteraction(args) {
        const size = measure(args.params, Math.abs(args.bounds.height));
        const scale = readNumber(args.params, 'scale', 1);
        const box: Box = { centre: maskCanvasCenter(args.params, args.bounds), hw: (size.width * scale) / 2, hh: (size.height * scale) / 2, rotation: readNumber(args.params, 'rotation', 0) };
        return {
          handles: boxHandles(box, args, readNumber(args.params, 'feather', 0), 'uniform', true),
          overlays: [{ kind: 'rect', ...boxOverlay(box, args.bounds), ...OUTLINE }],
        };
      },
      snap: turningLines((args) => snapUniform(args, measure(args.proposedParams, Math.abs(args.bounds.height)))),
    },
    computeParamUpdate: (args) => commonUpdate(inElementFrame(args), false) ?? {},
  };
}

function freeformBox(params: MaskParams, bounds: ElementBounds): Box & { base: { width: number; height: number } } {
  const local = freeformLocalBounds(readFreeformPath(params.path));
  const scale = readNumber(params, 'scale', 1);
  const w = Math.abs(bounds.width);
  const h = Math.abs(bounds.height);
  const rotation = readNumber(params, 'rotation', 0);
  const centre = maskCanvasCenter(params, bounds);
  const mid = maskFramePoint(centre, rotation, ((local.minX + local.maxX) / 2) * bounds.width * scale, ((local.minY + local.maxY) / 2) * bounds.height * scale);
  const base = { width: Math.max(1, (local.maxX - local.minX) * w), height: Math.max(1, (local.maxY - local.minY) * h) };
  return { centre: mid, hw: (base.width * scale) / 2, hh: (base.height * scale) / 2, rotation, base };
}

export const freeformInteraction: { interaction: MaskInteraction; computeParamUpdate: ComputeMaskParamUpdate } = {
  interaction: {
    getInteraction(args) {
      const { params, bounds } = args;
      const points = readFreeformPath(params.path);
      const closed = params.closed === true;
      const canvas = freeformToCanvas(params, bounds);
      const overlays: MaskOverlay[] = [];
      const handles: MaskHandlePosition[] = [];
      if (closed && points.length > 0) {
        const box = freeformBox(params, bounds);
        overlays.push({ kind: 'rect', ...boxOverlay(box, bounds), dashed: true, ...OUTLINE });
        handles.push(...boxHandles(box, args, readNumber(params, 'feather', 0), 'uniform', false));
      }
      if (canvas.length > 1) {
        const d = [`M${canvas[0].anchor.x} ${canvas[0].anchor.y}`];
        for (const s of freeformSegments(canvas, closed)) d.push(`C${s.c1.x} ${s.c1.y} ${s.c2.x} ${s.c2.y} ${s.end.x} ${s.end.y}`);
        if (closed) d.push('Z');
        overlays.push({ kind: 'canvas-path', pathData: d.join(' ') });
      }
      if (closed) {
        freeformSegments(canvas, true).forEach((s, index) =>
          overlays.push({
            kind: 'canvas-path',
            pathData: `M${s.start.x} ${s.start.y} C${s.c1.x} ${s.c1.y} ${s.c2.x} ${s.c2.y} ${s.end.x} ${s.end.y}`,
            strokeWidth: SEGMENT_HIT_STROKE,
            strokeOpacity: 0,
            handleId: maskHandleKey({ kind: 'segment', index }),
            cursor: PEN_CURSOR,
          }),
        );
      }
      const selected = new Set(args.selectedPointIds ?? []);
      canvas.forEach((c, i) =>
        handles.push({ id: maskHandleKey({ kind: 'anchor', pointId: points[i].id }), ...c.anchor, cursor: closed ? 'move' : 'pointer', kind: 'point', isSelected: selected.has(points[i].id) }),
      );
      return { handles, overlays };
    },
    snap: turningLines((args) => {
      const points = readFreeformPath(args.proposedParams.path);
      if (args.proposedParams.closed !== true || points.length === 0) return { params: args.proposedParams, activeLines: [] };
      return snapUniform(args, freeformBox(args.startParams, args.bounds).base);
    }),
  },
  computeParamUpdate(turned) {
    const args = inElementFrame(turned);
    const id = parseMaskHandleKey(args.handleId);
    if (id?.kind === 'anchor') {
      const points = readFreeformPath(args.startParams.path);
      const local = pointToFreeformLocal(args.startParams, args.bounds, { x: args.startCanvasX + args.deltaX, y: args.startCanvasY + args.deltaY });
      if (!local) return {};
      return { path: points.map((p) => (p.id === id.pointId ? { ...p, x: local.x, y: local.y } : p)) };
    }
    return commonUpdate(args, false) ?? {};
  },
};
