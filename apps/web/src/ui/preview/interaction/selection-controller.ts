/**
 * Selecting and moving on the preview: a click selects the topmost element under the pointer, a drag
 * moves the selection with snapping, a double click on text starts editing it. From the press a
 * gesture session holds agents at the gate; a move is shown through it and written as one undoable
 * step on release, against the elements as committed then (a paste or an agent's write meanwhile
 * takes nothing from it).
 */
import { isVisualElement, type ElementRef } from '@/model/timeline/types';
import type { ElementIntent } from '@/editor/core/preview-session';
import { getHitElements, resolvePreferredHit, type ElementBounds, type ElementWithBounds } from '../../../model/preview-geometry/element-bounds';
import { canvasSizeOf, capture, PreviewGesturePlumbing, sameRef, sceneElements, writeElementChanges, type Point, type PointerInput, type PreviewInteractionHost } from './host';
import { snapPosition } from '../../../model/preview-geometry/snapping';

export const DRAG_THRESHOLD = 0.5;

type Gesture =
  | { kind: 'idle' }
  | { kind: 'pending'; pointerId: number; origin: Point; topmost: ElementWithBounds | null; preferred: ElementWithBounds | null; selection: ElementRef[] }
  | {
      kind: 'dragging';
      pointerId: number;
      origin: Point;
      bounds: ElementBounds;
      /** The moved elements and where each was at the press. */
      snapshots: Array<{ trackId: string; elementId: string; x: number; y: number }>;
      /** The move so far, as changes of the elements as committed. */
      changes: ElementIntent[];
    };

export interface SelectionControllerOptions {
  isMaskMode(): boolean;
  isTextEditing(): boolean;
  startTextEdit(ref: ElementRef): void;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export class PreviewInteractionController {
  private gesture: Gesture = { kind: 'idle' };
  private readonly plumbing: PreviewGesturePlumbing;

  constructor(
    private readonly host: PreviewInteractionHost,
    private readonly options: SelectionControllerOptions,
  ) {
    this.plumbing = new PreviewGesturePlumbing(host, () => (this.gesture = { kind: 'idle' }));
  }

  isActive(): boolean {
    return this.gesture.kind !== 'idle';
  }

  pointerDown(input: PointerInput): boolean {
    if (input.button !== 0 || this.options.isTextEditing() || this.options.isMaskMode()) return false;
    const origin = this.host.toCanvas(input);
    if (!origin) return false;
    const editor = this.host.editor;
    const hits = getHitElements({ canvasX: origin.x, canvasY: origin.y, elementsWithBounds: sceneElements(editor, this.host.stickerSize, { committed: true }) });
    const selection = [...editor.selection.getSelectedElements()];
    this.gesture = { kind: 'pending', pointerId: input.pointerId, origin, topmost: hits[0] ?? null, preferred: resolvePreferredHit({ hits, preferredElements: selection }), selection };
    capture(input);
    // From the press on, the gesture holds an agent's act back at the editor's gate.
    this.plumbing.arm(input);
    return true;
  }

  pointerMove(input: PointerInput): void {
    const g = this.gesture;
    if (g.kind === 'idle' || g.pointerId !== input.pointerId) return;
    const point = this.host.toCanvas(input);
    if (!point) return;
    if (g.kind === 'pending') {
      if (Math.abs(point.x - g.origin.x) <= DRAG_THRESHOLD && Math.abs(point.y - g.origin.y) <= DRAG_THRESHOLD) {
        this.host.setSnapLines([]);
        return;
      }
      this.startDrag(g);
      if (this.gesture.kind !== 'dragging') return;
    }
    this.drag(point);
  }

  private startDrag(g: Extract<Gesture, { kind: 'pending' }>): void {
    const dragTarget = g.preferred ?? g.topmost;
    if (!dragTarget) {
      this.plumbing.release();
      return;
    }
    const wasSelected = g.selection.some((s) => sameRef(s, dragTarget));
    const refs: ElementRef[] = [dragTarget, ...(wasSelected ? g.selection.filter((s) => !sameRef(s, dragTarget)) : [])];
    const editor = this.host.editor;
    const pairs = editor.timeline.getElementsWithTracks({ elements: refs }).filter(({ element }) => isVisualElement(element));
    if (pairs.length === 0 || !isVisualElement(dragTarget.element)) {
      this.plumbing.release();
      return;
    }
    if (!wasSelected) editor.selection.setSelectedElements({ elements: [{ trackId: dragTarget.trackId, elementId: dragTarget.elementId }] });
    this.gesture = {
      kind: 'dragging',
      pointerId: g.pointerId,
      origin: g.origin,
      bounds: dragTarget.bounds,
      snapshots: pairs.map(({ track, element }) => ({
        trackId: track.id,
        elementId: element.id,
        x: num(element.params['transform.positionX']),
        y: num(element.params['transform.positionY']),
      })),
      changes: [],
    };
  }

  private drag(point: Point): void {
    const g = this.gesture;
    if (g.kind !== 'dragging') return;
    let dx = point.x - g.origin.x;
    let dy = point.y - g.origin.y;
    if (!this.host.isShiftHeld()) {
      const canvas = canvasSizeOf(this.host.editor);
      // The target's box centre is what snaps, so text snaps by its visible rectangle.
      const start = { x: g.bounds.cx - canvas.width / 2, y: g.bounds.cy - canvas.height / 2 };
      const snapped = snapPosition({
        proposedPosition: { x: start.x + dx, y: start.y + dy },
        canvasSize: canvas,
        elementSize: { width: g.bounds.width, height: g.bounds.height },
        rotation: g.bounds.rotation,
        snapThreshold: this.host.snapThreshold(),
      });
      dx = snapped.position.x - start.x;
      dy = snapped.position.y - start.y;
      this.host.setSnapLines(snapped.activeLines);
    } else {
      this.host.setSnapLines([]);
    }
    g.changes = g.snapshots.map((s) => ({
      trackId: s.trackId,
      elementId: s.elementId,
      patch: (element) => ({ params: { ...element.params, 'transform.positionX': s.x + dx, 'transform.positionY': s.y + dy } }),
    }));
    this.plumbing.preview(g.changes);
  }

  pointerUp(input: PointerInput): void {
    const g = this.gesture;
    if (g.kind === 'idle' || g.pointerId !== input.pointerId) return;
    const editor = this.host.editor;
    if (g.kind === 'dragging') {
      const { changes } = g;
      this.plumbing.release(() => writeElementChanges(editor, changes));
      return;
    }
    if (g.topmost) editor.selection.setSelectedElements({ elements: [{ trackId: g.topmost.trackId, elementId: g.topmost.elementId }] });
    else editor.selection.clearSelection();
    this.plumbing.release();
  }

  pointerCancel(input: PointerInput): void {
    if (this.gesture.kind === 'idle' || this.gesture.pointerId !== input.pointerId) return;
    this.cancel();
  }

  /** A double click on a text element (topmost under the pointer) starts editing it. */
  doubleClick(input: { clientX: number; clientY: number }): boolean {
    if (this.options.isMaskMode() || this.options.isTextEditing()) return false;
    const point = this.host.toCanvas(input);
    if (!point) return false;
    const [top] = getHitElements({ canvasX: point.x, canvasY: point.y, elementsWithBounds: sceneElements(this.host.editor, this.host.stickerSize, { committed: true }) });
    if (!top || top.element.type !== 'text') return false;
    this.options.startTextEdit({ trackId: top.trackId, elementId: top.elementId });
    return true;
  }

  /** Discards a drag in progress; a pending click changes nothing. */
  cancel(): void {
    this.plumbing.cancel();
    this.gesture = { kind: 'idle' };
  }

  dispose(): void {
    this.cancel();
  }
}
