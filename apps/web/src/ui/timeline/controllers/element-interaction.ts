/**
 * Element press, click and drag: selection at press, the drag across times and tracks with snapping,
 * and one undoable move on release. From the press to the release it is a gesture session at the
 * editor's gate (the dragged boxes are this controller's own ghost view, not a preview of the
 * project); the release works its move out again from the last pointer position against the
 * committed timeline, so an agent's write meanwhile is moved along with, never undone or lost.
 * Escape, the gate, a lost window or the panel going away end it without a move.
 */
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import type { PreviewSession, SessionEnd } from '@/editor/core/preview-session';
import type { ElementRef, SceneTracks } from '@/model/timeline/types';
import type { DropTarget } from '@/model/timeline/view/drop-target';
import { beyondThreshold, moveChangesSomething, planElementDrag, type ElementDragStep } from '@/model/timeline/view/gestures';
import { timelineTimeToPixels } from '@/model/timeline/view/geometry';
import { generateUUID } from '@/base/utils/uuid';
import { EdgeAutoScroller } from './auto-scroll';
import { contentPoint, listenForEscape, SnappingGesture, type GestureContext } from './gesture-context';

export type ElementDragView =
  | { readonly kind: 'idle' }
  | {
      readonly kind: 'dragging';
      readonly anchorElementId: string;
      readonly trackId: string;
      readonly memberTimeOffsets: ReadonlyMap<string, number>;
      readonly startMouseX: number;
      readonly startMouseY: number;
      readonly startElementTime: number;
      readonly clickOffsetTime: number;
      readonly currentTime: number;
      readonly currentMouseX: number;
      readonly currentMouseY: number;
      readonly dropTarget: DropTarget | null;
      /** The drop line shows a new track. */
      readonly showNewTrackLine: boolean;
    };

interface Pending {
  session: PreviewSession;
  anchor: ElementRef;
  dragged: ElementRef[];
  startClientX: number;
  startClientY: number;
  startContentY: number;
  startElementTime: number;
  clickOffset: number;
  dragging: boolean;
  newTrackIds: string[];
  lastClientX: number;
  lastClientY: number;
}

const IDLE: ElementDragView = { kind: 'idle' };
const modifier = (e: { metaKey: boolean; ctrlKey: boolean; shiftKey: boolean }) => e.metaKey || e.ctrlKey || e.shiftKey;

export class ElementInteractionController extends SnappingGesture {
  view: ElementDragView = IDLE;
  private pending: Pending | null = null;
  private lastGestureWasDrag = false;
  private readonly autoScroll: EdgeAutoScroller;

  constructor(private readonly ctx: GestureContext) {
    super();
    this.autoScroll = new EdgeAutoScroller(ctx, () => this.pending && this.move(this.pending.lastClientX, this.pending.lastClientY));
  }

  onElementMouseDown(e: React.MouseEvent | MouseEvent, ref: ElementRef, elementStart: number, boxLeftClientX: number): void {
    const { editor } = this.ctx;
    const selection = editor.selection.getSelectedElements();
    const isSelected = selection.some((r) => r.elementId === ref.elementId);
    if (e.button === 2) {
      if (!isSelected) editor.selection.setSelectedElements({ elements: [ref] });
      return;
    }
    if (e.button !== 0) return;
    e.stopPropagation();
    this.finish();
    if (modifier(e)) {
      editor.selection.setSelectedElements({ elements: isSelected ? selection.filter((r) => r.elementId !== ref.elementId) : [...selection, ref] });
    }
    const dragged = isSelected ? [...editor.selection.getSelectedElements()] : [ref];
    const zoom = this.ctx.zoom();
    this.lastGestureWasDrag = false;
    const session = editor.interaction.openSession({ kind: 'gesture', onEnd: (how) => this.ended(session, how) });
    this.pending = {
      session,
      anchor: ref,
      dragged,
      startClientX: e.clientX,
      startClientY: e.clientY,
      startContentY: contentPoint(this.ctx, e.clientX, e.clientY).y,
      startElementTime: elementStart,
      clickOffset: Math.round(((e.clientX - boxLeftClientX) / (50 * zoom)) * TICKS_PER_SECOND),
      dragging: false,
      newTrackIds: [],
      lastClientX: e.clientX,
      lastClientY: e.clientY,
    };
    this.gesture.listen(document, 'mousemove', (m) => this.move(m.clientX, m.clientY));
    this.gesture.listen(document, 'mouseup', (u) => this.release(u.clientX, u.clientY));
  }

  /** The drag's step for the pointer at a point, against `tracks`. */
  private plan(p: Pending, clientX: number, clientY: number, tracks: SceneTracks): ElementDragStep | null {
    const fps = this.ctx.fps();
    if (!fps) return null;
    const point = contentPoint(this.ctx, clientX, clientY);
    return planElementDrag({
      tracks,
      anchor: p.anchor,
      dragged: p.dragged,
      pointerContentX: point.x,
      pointerContentY: point.y,
      startContentY: p.startContentY,
      clickOffsetTicks: p.clickOffset,
      zoom: this.ctx.zoom(),
      fps,
      snap: this.ctx.snappingEnabled() && !this.shift.held,
      playheadTime: this.ctx.editor.playback.getCurrentTime(),
      newTrackIds: p.newTrackIds,
      rowExtraHeight: (i) => this.ctx.rowExtraHeight(i),
    });
  }

  private move(clientX: number, clientY: number): void {
    const p = this.pending;
    if (!p) return;
    p.lastClientX = clientX;
    p.lastClientY = clientY;
    const { editor } = this.ctx;
    const tracks = this.ctx.tracks();
    const fps = this.ctx.fps();
    if (!p.dragging) {
      if (!beyondThreshold(clientX - p.startClientX, clientY - p.startClientY) || !tracks || !fps) return;
      if (!editor.selection.getSelectedElements().some((r) => r.elementId === p.anchor.elementId)) {
        editor.selection.setSelectedElements({ elements: [p.anchor] });
      }
      p.dragged = p.dragged.some((r) => r.elementId === p.anchor.elementId) ? p.dragged : [p.anchor, ...p.dragged];
      p.newTrackIds = p.dragged.map(() => generateUUID());
      p.dragging = true;
      this.lastGestureWasDrag = true;
      listenForEscape(this.gesture, () => this.cancel());
    }
    if (!tracks) return;
    const step = this.plan(p, clientX, clientY, tracks);
    if (!step) return;
    this.ctx.setSnapPoint(step.snapPoint);
    const anchorStart = this.startOf(p.anchor.elementId) ?? p.startElementTime;
    const offsets = new Map<string, number>();
    for (const ref of p.dragged) offsets.set(ref.elementId, (this.startOf(ref.elementId) ?? anchorStart) - anchorStart);
    this.view = {
      kind: 'dragging',
      anchorElementId: p.anchor.elementId,
      trackId: p.anchor.trackId,
      memberTimeOffsets: offsets,
      startMouseX: p.startClientX,
      startMouseY: p.startClientY,
      startElementTime: p.startElementTime,
      clickOffsetTime: p.clickOffset,
      currentTime: step.anchorTime,
      currentMouseX: clientX,
      currentMouseY: clientY,
      dropTarget: step.dropTarget,
      showNewTrackLine: step.showNewTrackLine,
    };
    this.listeners.notify();
    this.autoScroll.update(clientX);
  }

  private startOf(elementId: string): number | undefined {
    const tracks = this.ctx.tracks();
    if (!tracks) return undefined;
    for (const t of [...tracks.overlay, tracks.main, ...tracks.audio]) {
      const found = t.elements.find((e) => e.id === elementId);
      if (found) return found.startTime;
    }
    return undefined;
  }

  private release(clientX: number, clientY: number): void {
    const p = this.pending;
    if (!p) return;
    // A press let go without a drag, or back within the threshold of the press point: no move, and the click that follows counts.
    const moved = p.dragging && beyondThreshold(clientX - p.startClientX, clientY - p.startClientY);
    if (p.dragging && !moved) this.lastGestureWasDrag = false;
    p.session.release(() => {
      if (!moved) return;
      // Where the pointer was let go, against the timeline as committed now.
      const tracks = this.ctx.editor.scenes.getActiveSceneOrNull()?.tracks;
      const move = tracks ? this.plan(p, clientX, clientY, tracks)?.move : undefined;
      if (!tracks || !move || !moveChangesSomething(tracks, move)) return;
      this.ctx.editor.timeline.moveElements({ moves: move.moves, createTracks: move.createTracks });
    });
  }

  onElementClick(e: React.MouseEvent | MouseEvent, ref: ElementRef): void {
    e.stopPropagation();
    if (this.lastGestureWasDrag || modifier(e)) return;
    const { editor } = this.ctx;
    const selection = editor.selection.getSelectedElements();
    const isSelected = selection.some((r) => r.elementId === ref.elementId);
    if (!isSelected || selection.length > 1) editor.selection.setSelectedElements({ elements: [ref] });
    else editor.selection.clearKeyframeSelection();
  }

  /** Ends the gesture without a move. */
  cancel = (): void => this.finish();

  protected finish(): void {
    const p = this.pending;
    if (!p) return;
    p.session.cancel();
    this.ended(p.session, 'cancelled');
  }

  /** The gesture's session ended (released, or cancelled by anyone): its ghost view and listeners go. */
  private ended(session: PreviewSession, how: SessionEnd): void {
    const p = this.pending;
    if (p?.session !== session) return;
    // A drag cancelled is still a drag: the click that follows its release selects nothing.
    if (how === 'cancelled' && p.dragging) this.lastGestureWasDrag = true;
    this.pending = null;
    this.gesture.run();
    this.autoScroll.stop();
    this.ctx.setSnapPoint(null);
    if (this.view.kind !== 'idle') {
      this.view = IDLE;
      this.listeners.notify();
    }
  }

  /** Pixels of vertical travel of the dragged boxes. */
  static verticalTravel(view: ElementDragView): number {
    return view.kind === 'dragging' ? view.currentMouseY - view.startMouseY : 0;
  }

  static draggedStartPx(view: ElementDragView, elementId: string, zoom: number): number | null {
    if (view.kind !== 'dragging') return null;
    const offset = view.memberTimeOffsets.get(elementId);
    return offset === undefined ? null : timelineTimeToPixels(view.currentTime + offset, zoom);
  }
}
