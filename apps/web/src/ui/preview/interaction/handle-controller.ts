/**
 * The transform handles of one selected element: corner and edge scaling and rotation, previewed
 * while dragging and committed as one undoable step on release.
 */
import type { ElementAnimations } from '@/model/animation/types';
import type { ParamValues } from '@/model/params/types';
import type { ElementWithBounds } from '../../../model/preview-geometry/element-bounds';
import { canvasSizeOf, capture, PreviewGesturePlumbing, type Point, type PointerInput, type PreviewInteractionHost } from './host';
import { cornerScale, edgeScale, rotationFromDrag, type Corner, type Edge, type ElementTransformValues } from './transform-math';

export type TransformHandle = { kind: 'corner'; corner: Corner } | { kind: 'edge'; edge: Edge } | { kind: 'rotation' };

interface Drag {
  handle: TransformHandle;
  pointerId: number;
  target: Element | null;
  press: Point;
  trackId: string;
  elementId: string;
  bounds: ElementWithBounds['bounds'];
  params: ParamValues;
  start: ElementTransformValues;
  /** The animations with the dragged scale channels removed, when it had any. */
  animations: ElementAnimations | undefined | null;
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
    this.plumbing = new PreviewGesturePlumbing(host, () => this.cancel());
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
      target: input.target ?? null,
      press,
      trackId: subject.trackId,
      elementId: subject.elementId,
      bounds: subject.bounds,
      params: p,
      start,
      animations: withoutChannels(subject.element.animations, cleared),
    };
    capture(input);
    this.plumbing.arm();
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
    const updates: Record<string, unknown> = {
      params: {
        ...d.params,
        'transform.positionX': next.positionX,
        'transform.positionY': next.positionY,
        'transform.scaleX': next.scaleX,
        'transform.scaleY': next.scaleY,
        'transform.rotate': next.rotate,
      },
    };
    if (d.animations !== null) updates.animations = d.animations;
    this.host.editor.timeline.previewElements({ updates: [{ trackId: d.trackId, elementId: d.elementId, updates }] });
  }

  pointerUp(input: PointerInput): void {
    const d = this.drag;
    if (!d || d.pointerId !== input.pointerId) return;
    this.plumbing.commit();
    this.finish();
  }

  pointerCancel(input: PointerInput): void {
    if (this.drag && this.drag.pointerId === input.pointerId) this.cancel();
  }

  cancel(): void {
    if (!this.drag) return;
    this.host.editor.timeline.discardPreview();
    this.finish();
  }

  dispose(): void {
    this.cancel();
  }

  private finish(): void {
    const d = this.drag;
    this.drag = null;
    this.plumbing.end(d?.target, d?.pointerId);
  }
}
