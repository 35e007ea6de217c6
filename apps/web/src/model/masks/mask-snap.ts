/** Mask snapping in the element's frame: centres, quarter turns, and box or uniform scaling onto the element's centre and edges. */
import { MIN_SCALE_MAGNITUDE, snapPosition, snapRotation, snapScale, snapScaleAxes, type SnapEdge, type SnapLine } from '@/model/preview-geometry/snapping';
import type { ElementBounds } from '@/model/preview-geometry/element-bounds';
import { MIN_MASK_DIMENSION, maskCanvasCenter, parseMaskHandleKey, type MaskSnapArgs, type Pt } from './handles';
import { readNumber } from './params';
import type { BoxShape } from './shapes';
import type { MaskParams } from './types';

/** Half sizes of a box in canvas pixels. */
export interface Box {
  readonly centre: Pt;
  readonly hw: number;
  readonly hh: number;
  readonly rotation: number;
}

export function boxOf(shape: BoxShape, params: MaskParams, bounds: ElementBounds): Box {
  const w = Math.abs(bounds.width);
  const h = Math.abs(bounds.height);
  const width = Math.max(readNumber(params, 'width', 0.6), MIN_MASK_DIMENSION);
  const drawnWidth = shape === 'cinematic-bars' ? Math.max(width, 1) : width;
  return { centre: maskCanvasCenter(params, bounds), hw: (drawnWidth * w) / 2, hh: (Math.max(readNumber(params, 'height', 0.6), MIN_MASK_DIMENSION) * h) / 2, rotation: readNumber(params, 'rotation', 0) };
}

interface Frame {
  readonly size: { width: number; height: number };
  readonly offset: { x: number; y: number };
  readonly threshold: { x: number; y: number };
}

export function frameOf({ bounds, canvasSize, snapThreshold }: Pick<MaskSnapArgs, 'bounds' | 'canvasSize' | 'snapThreshold'>): Frame {
  return {
    size: { width: Math.abs(bounds.width), height: Math.abs(bounds.height) },
    offset: { x: bounds.cx - canvasSize.width / 2, y: bounds.cy - canvasSize.height / 2 },
    threshold: snapThreshold,
  };
}

const toCanvasLines = (lines: ReadonlyArray<SnapLine>, frame: Frame): SnapLine[] =>
  lines.map((l) => ({ type: l.type, position: l.position + (l.type === 'vertical' ? frame.offset.x : frame.offset.y) }));

export function snapCentre(args: MaskSnapArgs, frame: Frame, size: { width: number; height: number }): { params: MaskParams; activeLines: SnapLine[] } {
  const { proposedParams: p, bounds } = args;
  const w = bounds.width || 1;
  const h = bounds.height || 1;
  const out = snapPosition({
    proposedPosition: { x: readNumber(p, 'centerX', 0) * w, y: readNumber(p, 'centerY', 0) * h },
    canvasSize: frame.size,
    elementSize: size,
    rotation: readNumber(p, 'rotation', 0),
    snapThreshold: frame.threshold,
  });
  return { params: { ...p, centerX: out.position.x / w, centerY: out.position.y / h }, activeLines: toCanvasLines(out.activeLines, frame) };
}

export function snapRotationParams(p: MaskParams): { params: MaskParams; activeLines: SnapLine[] } {
  const snapped = snapRotation(readNumber(p, 'rotation', 0));
  return { params: { ...p, rotation: ((snapped % 360) + 360) % 360 }, activeLines: [] };
}

function maskCentreInFrame(p: MaskParams, bounds: ElementBounds): { x: number; y: number } {
  return { x: readNumber(p, 'centerX', 0) * bounds.width, y: readNumber(p, 'centerY', 0) * bounds.height };
}

/** Uniform kinds (text, freeform): position, rotation and the scale handle with the right and bottom edges preferred. */
export function snapUniform(args: MaskSnapArgs, baseSize: { width: number; height: number }): { params: MaskParams; activeLines: SnapLine[] } {
  const frame = frameOf(args);
  const p = args.proposedParams;
  const scale = readNumber(p, 'scale', 1);
  switch (args.handleId) {
    case 'position':
      return snapCentre(args, frame, { width: baseSize.width * scale, height: baseSize.height * scale });
    case 'rotation':
      return snapRotationParams(p);
    case 'scale': {
      const start = readNumber(args.startParams, 'scale', 1);
      const out = snapScale({
        proposedScale: scale / start,
        position: maskCentreInFrame(p, args.bounds),
        elementSize: { width: baseSize.width * start, height: baseSize.height * start },
        rotation: readNumber(p, 'rotation', 0),
        canvasSize: frame.size,
        snapThreshold: frame.threshold,
        preferredEdges: ['right', 'bottom'],
      });
      return { params: { ...p, scale: Math.max(MIN_SCALE_MAGNITUDE, start * out.scale) }, activeLines: toCanvasLines(out.activeLines, frame) };
    }
    default:
      return { params: p, activeLines: [] };
  }
}

export function snapBox(shape: BoxShape, args: MaskSnapArgs): { params: MaskParams; activeLines: SnapLine[] } {
  const frame = frameOf(args);
  const p = args.proposedParams;
  const id = parseMaskHandleKey(args.handleId);
  if (!id) return { params: p, activeLines: [] };
  if (id.kind === 'position') {
    const box = boxOf(shape, p, args.bounds);
    return snapCentre(args, frame, { width: box.hw * 2, height: box.hh * 2 });
  }
  if (id.kind === 'rotation') return snapRotationParams(p);
  const start = boxOf(shape, args.startParams, args.bounds);
  const startW = Math.max(readNumber(args.startParams, 'width', 0.6), MIN_MASK_DIMENSION);
  const startH = Math.max(readNumber(args.startParams, 'height', 0.6), MIN_MASK_DIMENSION);
  const common = { position: maskCentreInFrame(p, args.bounds), rotation: readNumber(p, 'rotation', 0), canvasSize: frame.size, snapThreshold: frame.threshold };
  if (id.kind === 'edge') {
    const horizontal = id.side === 'left' || id.side === 'right';
    const ratioX = Math.max(readNumber(p, 'width', startW), MIN_MASK_DIMENSION) / startW;
    const ratioY = Math.max(readNumber(p, 'height', startH), MIN_MASK_DIMENSION) / startH;
    const out = snapScaleAxes({ ...common, proposedScaleX: ratioX, proposedScaleY: ratioY, baseSize: { width: start.hw * 2, height: start.hh * 2 }, preferredEdges: [id.side as SnapEdge] });
    const axis = horizontal ? out.x : out.y;
    const lines = axis.line ? toCanvasLines([axis.line], frame) : [];
    return horizontal
      ? { params: { ...p, width: Math.max(MIN_MASK_DIMENSION, startW * axis.scale) }, activeLines: lines }
      : { params: { ...p, height: Math.max(MIN_MASK_DIMENSION, startH * axis.scale) }, activeLines: lines };
  }
  if (id.kind === 'corner') {
    const ratio = Math.max(readNumber(p, 'width', startW), MIN_MASK_DIMENSION) / startW;
    const out = snapScale({ ...common, proposedScale: ratio, elementSize: { width: start.hw * 2, height: start.hh * 2 }, preferredEdges: [id.corner.x, id.corner.y] });
    return {
      params: { ...p, width: Math.max(MIN_MASK_DIMENSION, startW * out.scale), height: Math.max(MIN_MASK_DIMENSION, startH * out.scale) },
      activeLines: toCanvasLines(out.activeLines, frame),
    };
  }
  return { params: p, activeLines: [] };
}

