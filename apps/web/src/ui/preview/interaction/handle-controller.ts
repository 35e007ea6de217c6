/**
 * The transform handles of one selected element: corner and edge scaling and rotation, previewed in
 * a gesture session while dragging and written as one undoable step on release, against the element
 * as committed then (its other members, an agent's change among them, stay as they are).
 */
import type { ElementAnimations } from '@/model/animation/types';
import type { ElementWithBounds } from '../../../model/preview-geometry/element-bounds';
import type { ElementIntent } from '@/editor/core/preview-session';
import type { TimelineElement } from '@/model/timeline/types';
import { canvasSizeOf, capture, PreviewGesturePlumbing, writeElementChanges, type Point, type PointerInput, type PreviewInteractionHost } from './host';
import { cornerScale, edgeScale, rotationFromDrag, type Corner, type Edge, type ElementTransformValues } from './transform-math';

export type TransformHandle = { kind: 'corner'; corner: Corner } | { kind: 'edge'; edge: Edge } | { kind: 'rotation' };

interface Drag {
  handle: TransformHandle;
  pointerId: number;
  press: Point;
  trackId: string;
  elementId: string;
  bounds: ElementWithBounds['bounds'];
  start: ElementTransformValues;
  /** The animation channels the drag sets by hand (a scale drag drops the scale keys). */
  cleared: ReadonlyArray<string>;
  /** What the drag sets, as a change of the element as committed (null before any move). */
  change: ElementIntent | null;
}

const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

function withoutChannels(animations: ElementAnimations | undefined, paths: ReadonlyArray<string>): ElementAnimations | undefined | null {
  if (!animations || !paths.some((p) => p in animations)) return null;
  const next: Record<string, ElementAnimations[string]> = { ...animations };
  for (const p of paths) delete next[p];
  return Object.keys(next).length > 0 ? next : undefined;
}

export class TransformHandleController {
  private drag: Drag | null = null;
  private readonly plumbing: PreviewGesturePlumbing;

  constructor(private readonly host: PreviewInteractionHost) {
    this.plumbing = new PreviewGesturePlumbing(host, () => (this.drag = null));
  }

  isActive(): boolean {
    return this.drag !== null;
  }

  pointerDown(handle: TransformHandle, input: PointerInput, subject: ElementWithBounds): boolean {
    if (input.button !== 0) return false;
    const press = this.host.toCanvas(input);
    if (!press) return false;
    const p = subject.element.params;
    const start: ElementTransformValues = {
      positionX: num(p['transform.positionX'], 0),
      positionY: num(p['transform.positionY'], 0),
      scaleX: num(p['transform.scaleX'], 1),
      scaleY: num(p['transform.scaleY'], 1),
      rotate: num(p['transform.rotate'], 0),
    };
    const cleared =
      handle.kind === 'corner'
        ? ['transform.scaleX', 'transform.scaleY']
        : handle.kind === 'edge'
          ? [handle.edge === 'bottom' ? 'transform.scaleY' : 'transform.scaleX']
          : [];
    this.drag = {
      handle,
      pointerId: input.pointerId,
     
      press,
      trackId: subject.trackId,
      elementId: subject.elementId,
      bounds: subject.bounds,
      start,
      cleared,
      change: null,
    };
    capture(input);
    this.plumbing.arm(input);
    return true;
  }

  pointerMove(input: PointerInput): void {
    const d = this.drag;
    if (!d || d.pointerId !== input.pointerId) return;
    const pointer = this.host.toCanvas(input);
    if (!pointer) return;
    const snap = this.host.isShiftHeld() ? null : this.host.snapThreshold();
    const common = { bounds: d.bounds, start: d.start, canvasSize: canvasSizeOf(this.host.editor), snap, pointer };
    let next = { ...d.start };
    let lines: ReadonlyArray<import('../../../model/preview-geometry/snapping').SnapLine> = [];
    if (d.handle.kind === 'corner') {
      const out = cornerScale({ ...common, corner: d.handle.corner });
      next = { ...next, scaleX: out.scaleX, scaleY: out.scaleY };
      lines = out.activeLines;
    } else if (d.handle.kind === 'edge') {
      const out = edgeScale({ ...common, edge: d.handle.edge });
      next = { ...next, scaleX: out.scaleX, scaleY: out.scaleY };
      lines = out.activeLines;
    } else {
      next = { ...next, rotate: rotationFromDrag({ centre: { x: d.bounds.cx, y: d.bounds.cy }, press: d.press, pointer, startRotation: d.start.rotate, snap: snap !== null }) };
    }
    this.host.setSnapLines(lines);
    const { cleared } = d;
    const patch = (element: TimelineElement) => {
      const members: Record<string, unknown> = {
        params: {
          ...element.params,
          'transform.positionX': next.positionX,
          'transform.positionY': next.positionY,
          'transform.scaleX': next.scaleX,
          'transform.scaleY': next.scaleY,
          'transform.rotate': next.rotate,
        },
      };
      const animations = withoutChannels(element.animations, cleared);
      if (animations !== null) members.animations = animations;
      return members;
    };
    d.change = { trackId: d.trackId, elementId: d.elementId, patch };
    this.plumbing.preview([d.change]);
  }

  pointerUp(input: PointerInput): void {
    const d = this.drag;
    if (!d || d.pointerId !== input.pointerId) return;
    const { change } = d;
    this.plumbing.release(() => change && writeElementChanges(this.host.editor, [change]));
  }

  pointerCancel(input: PointerInput): void {
    if (this.drag && this.drag.pointerId === input.pointerId) this.cancel();
  }

  /** Ends a drag in progress, writing nothing. */
  cancel(): void {
    this.plumbing.cancel();
    this.drag = null;
  }

  dispose(): void {
    this.cancel();
  }
}
