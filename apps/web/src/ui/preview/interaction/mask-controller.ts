/**
 * Mask editing on the preview: dragging a mask's handles and outlines (previewed in a gesture
 * session, one undoable step on release, written into the mask as the element holds it then), and
 * the pen tool, which appends points, closes the path, inserts points on segments and moves anchors.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { appendFreeformPoint } from '@/model/masks/freeform-edit';
import { parseMaskHandleKey, SEGMENT_DRAG_THRESHOLD_PX } from '@/model/masks/handles';
import { readFreeformPath } from '@/model/masks/params';
import { getMaskDefinition } from '@/model/masks/registry';
import type { MaskDefinition, MaskParams } from '@/model/masks/types';
import { isMaskableElement, type Mask, type TimelineElement } from '@/model/timeline/types';
import type { ElementBounds, ElementWithBounds } from '../../../model/preview-geometry/element-bounds';
import type { ElementIntent } from '@/editor/core/preview-session';
import { canvasSizeOf, capture, PreviewGesturePlumbing, writeElementChanges, type Point, type PointerInput, type PreviewInteractionHost } from './host';

export interface MaskEditTarget {
  readonly trackId: string;
  readonly elementId: string;
  readonly element: TimelineElement;
  readonly bounds: ElementBounds;
  readonly mask: Mask;
  readonly maskIndex: number;
  readonly definition: MaskDefinition;
}

/** The mask edited on the preview: the single selected maskable element's, when it is visible and has one. */
export function resolveMaskEditTarget(editor: EditorCore, elements: ReadonlyArray<ElementWithBounds>): MaskEditTarget | null {
  const selected = editor.selection.getSelectedElements();
  if (selected.length !== 1) return null;
  const hit = elements.find((e) => e.trackId === selected[0].trackId && e.elementId === selected[0].elementId);
  if (!hit || !isMaskableElement(hit.element)) return null;
  const masks = hit.element.masks ?? [];
  if (masks.length === 0) return null;
  const points = editor.selection.getSelectedMaskPointSelection();
  const named = points && points.trackId === hit.trackId && points.elementId === hit.elementId ? masks.findIndex((m) => m.id === points.maskId) : -1;
  const maskIndex = named >= 0 ? named : 0;
  return { trackId: hit.trackId, elementId: hit.elementId, element: hit.element, bounds: hit.bounds, mask: masks[maskIndex], maskIndex, definition: getMaskDefinition(masks[maskIndex].type) };
}

/** A freeform mask is being drawn while its path is open or empty. */
export function isDrawingFreeform(mask: Mask): boolean {
  return mask.type === 'freeform' && (mask.params.closed !== true || readFreeformPath(mask.params.path).length === 0);
}

export function masksWith(target: MaskEditTarget, params: MaskParams): Mask[] {
  const masks = isMaskableElement(target.element) ? (target.element.masks ?? []) : [];
  return masks.map((m, i) => (i === target.maskIndex ? { ...m, params } : m));
}

/** The edited mask given `params`, as a change of the element as committed (its other masks as they are then). */
function maskChange(target: MaskEditTarget, params: MaskParams): ElementIntent {
  const { trackId, elementId } = target;
  const maskId = target.mask.id;
  return {
    trackId,
    elementId,
    patch: (element) => {
      const masks = isMaskableElement(element) ? (element.masks ?? []) : [];
      return masks.some((m) => m.id === maskId) ? { masks: masks.map((m) => (m.id === maskId ? { ...m, params } : m)) } : null;
    },
  };
}

interface MaskDrag {
  kind: 'drag' | 'pending-insert';
  pointerId: number;
  handleId: string;
  press: Point;
  pressScreen: Point;
  segmentIndex: number;
  subject: MaskEditTarget;
  /** The drag so far, as a change of the element as committed (null before any move). */
  change: ElementIntent | null;
}

export class MaskEditController {
  private drag: MaskDrag | null = null;
  private readonly plumbing: PreviewGesturePlumbing;

  constructor(
    private readonly host: PreviewInteractionHost,
    private readonly getTarget: () => MaskEditTarget | null,
  ) {
    this.plumbing = new PreviewGesturePlumbing(host, () => (this.drag = null));
  }

  isActive(): boolean {
    return this.drag !== null;
  }

  private write(subject: MaskEditTarget, params: MaskParams): void {
    this.host.editor.timeline.updateElements({ updates: [{ trackId: subject.trackId, elementId: subject.elementId, patch: { masks: masksWith(subject, params) } }] });
  }

  /** A press on a handle or a draggable outline. */
  pressHandle(handleId: string, input: PointerInput): boolean {
    if (input.button !== 0) return false;
    const subject = this.getTarget();
    const press = this.host.toCanvas(input);
    if (!subject || !press) return false;
    const editor = this.host.editor;
    const id = parseMaskHandleKey(handleId);
    const freeform = subject.mask.type === 'freeform';
    if (freeform && isDrawingFreeform(subject.mask)) {
      const points = readFreeformPath(subject.mask.params.path);
      if (id?.kind === 'anchor' && points.length >= 3 && points[0].id === id.pointId) this.write(subject, { ...subject.mask.params, closed: true });
      return true;
    }
    let kind: MaskDrag['kind'] = 'drag';
    let segmentIndex = -1;
    if (id?.kind === 'segment') {
      kind = 'pending-insert';
      segmentIndex = id.index;
    } else if (id?.kind === 'anchor') {
      const current = editor.selection.getSelectedMaskPointSelection();
      const same = current && current.trackId === subject.trackId && current.elementId === subject.elementId && current.maskId === subject.mask.id;
      if (this.host.isShiftHeld()) {
        const ids = same ? current.pointIds : [];
        const pointIds = ids.includes(id.pointId) ? ids.filter((p) => p !== id.pointId) : [...ids, id.pointId];
        editor.selection.setSelectedMaskPoints({ selection: { trackId: subject.trackId, elementId: subject.elementId, maskId: subject.mask.id, pointIds } });
        return true;
      }
      editor.selection.setSelectedMaskPoints({ selection: { trackId: subject.trackId, elementId: subject.elementId, maskId: subject.mask.id, pointIds: [id.pointId] } });
    } else if (freeform) {
      editor.selection.clearMaskPointSelection();
    }
    this.drag = { kind, pointerId: input.pointerId, handleId, press, pressScreen: { x: input.clientX, y: input.clientY }, segmentIndex, subject, change: null };
    capture(input);
    this.plumbing.arm(input);
    return true;
  }

  /** A press on the picture: while a freeform path is drawn, each press adds a point (one undoable step). */
  pressPicture(input: PointerInput): boolean {
    if (input.button !== 0) return false;
    const subject = this.getTarget();
    if (!subject || !isDrawingFreeform(subject.mask)) return false;
    const point = this.host.toCanvas(input);
    if (!point) return false;
    const params = appendFreeformPoint(subject.mask.params, subject.bounds, point);
    if (params) this.write(subject, params);
    return true;
  }

  pointerMove(input: PointerInput): void {
    const d = this.drag;
    if (!d || d.pointerId !== input.pointerId) return;
    const pointer = this.host.toCanvas(input);
    if (!pointer) return;
    if (d.kind === 'pending-insert') {
      if (Math.hypot(input.clientX - d.pressScreen.x, input.clientY - d.pressScreen.y) < SEGMENT_DRAG_THRESHOLD_PX) return;
      d.kind = 'drag';
      d.handleId = 'position';
    }
    const { subject } = d;
    const startParams = subject.mask.params;
    const canvasSize = canvasSizeOf(this.host.editor);
    const update = subject.definition.computeParamUpdate({
      handleId: d.handleId,
      startParams,
      deltaX: pointer.x - d.press.x,
      deltaY: pointer.y - d.press.y,
      startCanvasX: d.press.x,
      startCanvasY: d.press.y,
      bounds: subject.bounds,
      canvasSize,
    });
    let params: MaskParams = { ...startParams, ...update };
    if (!this.host.isShiftHeld() && d.handleId !== 'feather') {
      const snapped = subject.definition.interaction.snap({ handleId: d.handleId, startParams, proposedParams: params, bounds: subject.bounds, canvasSize, snapThreshold: this.host.snapThreshold() });
      params = snapped.params;
      this.host.setSnapLines(snapped.activeLines);
    } else {
      this.host.setSnapLines([]);
    }
    d.change = maskChange(subject, params);
    this.plumbing.preview([d.change]);
  }

  pointerUp(input: PointerInput): void {
    const d = this.drag;
    if (!d || d.pointerId !== input.pointerId) return;
    const { editor } = this.host;
    const { kind, subject, segmentIndex, press, change } = d;
    this.plumbing.release(() => {
      if (kind === 'pending-insert') {
        editor.timeline.insertFreeformPathMaskPoint({ trackId: subject.trackId, elementId: subject.elementId, maskId: subject.mask.id, segmentIndex, canvasPoint: press, bounds: subject.bounds });
      } else if (change) {
        writeElementChanges(editor, [change]);
      }
    });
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

/** Keeps the mask-point selection true to the edited mask: cleared when it names another, pruned of lost points. */
export function reconcileMaskPointSelection(editor: EditorCore, target: MaskEditTarget | null): void {
  const current = editor.selection.getSelectedMaskPointSelection();
  if (!current) return;
  if (!target || target.mask.type !== 'freeform' || current.trackId !== target.trackId || current.elementId !== target.elementId || current.maskId !== target.mask.id) {
    editor.selection.clearMaskPointSelection();
    return;
  }
  const ids = new Set(readFreeformPath(target.mask.params.path).map((p) => p.id));
  const kept = current.pointIds.filter((id) => ids.has(id));
  if (kept.length === current.pointIds.length) return;
  if (kept.length === 0) editor.selection.clearMaskPointSelection();
  else editor.selection.setSelectedMaskPoints({ selection: { ...current, pointIds: kept } });
}

/** The "delete-selected" action's part for mask points: deletes the selected points; false when there are none. */
export function deleteSelectedMaskPoints(editor: EditorCore): boolean {
  const current = editor.selection.getSelectedMaskPointSelection();
  if (!current || current.pointIds.length === 0) return false;
  editor.timeline.deleteFreeformPathMaskPoints({ ...current, pointIds: current.pointIds });
  return true;
}
