/**
 * Trimming elements by their edge handles: a timeline preview while dragging (with ripple editing
 * on, what follows on the track moved as the release will move it), one undoable update on
 * release, nothing on Escape.
 */
import { computeGroupResize, type GroupResizeMember, type ResizeSide } from '@/model/timeline/group-resize';
import type { ElementRef } from '@/model/timeline/types';
import { buildResizeMembers, pixelDeltaToTicks, planTrimPreview, resizeSnapPoints, snapResizeDelta, trimMembers } from '@/model/timeline/view/gestures';
import { listenForEscape, SnappingGesture, type GestureContext } from './gesture-context';

export class ResizeController extends SnappingGesture {
  /** The trim under way: its members, the press x, and what its preview moved along. */
  private active: { side: ResizeSide; members: GroupResizeMember[]; startX: number; moved: ReadonlySet<string> } | null = null;

  constructor(private readonly ctx: GestureContext) {
    super();
  }

  isResizing(): boolean {
    return this.active !== null;
  }

  onResizeStart(e: React.MouseEvent | MouseEvent, ref: ElementRef, side: ResizeSide): void {
    e.stopPropagation();
    e.preventDefault();
    if (e.button !== 0) return;
    this.cancel();
    const { editor } = this.ctx;
    if (!this.ctx.fps()) return;
    // The panel reads the previewed tracks: what the trim starts from is the timeline without any preview.
    editor.timeline.discardPreview();
    const tracks = this.ctx.tracks();
    if (!tracks) return;
    const selection = editor.selection.getSelectedElements();
    const refs = selection.some((r) => r.elementId === ref.elementId) ? selection : [ref];
    const members = buildResizeMembers(tracks, refs);
    if (members.length === 0) return;
    this.active = { side, members, startX: e.clientX, moved: new Set() };
    this.gesture.listen(document, 'mousemove', (m) => this.move(m.clientX));
    this.gesture.listen(document, 'mouseup', () => this.release());
    listenForEscape(this.gesture, () => this.cancel());
    this.gesture.add(this.ctx.editor.interaction.registerCanceller({ fn: () => this.cancel() }));
    this.listeners.notify();
  }

  private move(clientX: number): void {
    const a = this.active;
    const fps = this.ctx.fps();
    // The timeline as committed, under this drag's preview (an agent's write meanwhile included).
    const tracks = this.ctx.editor.scenes.getActiveSceneOrNull()?.tracks;
    if (!a || !fps || !tracks) return;
    const zoom = this.ctx.zoom();
    let delta = pixelDeltaToTicks(clientX - a.startX, zoom);
    if (this.ctx.snappingEnabled() && !this.shift.held) {
      const points = resizeSnapPoints(tracks, a.members.map((m) => m.elementId), this.ctx.editor.playback.getCurrentTime());
      const snapped = snapResizeDelta({ members: a.members, side: a.side, rawDelta: delta, snapPoints: points, zoom });
      delta = snapped.delta;
      this.ctx.setSnapPoint(snapped.snapPoint);
    }
    const ripple = this.ctx.editor.isRippleEnabled;
    const { updates } = computeGroupResize({ members: trimMembers(a.members, a.side, ripple), side: a.side, deltaTime: delta, fps });
    const preview = planTrimPreview({ tracks, updates, ripple, movedBefore: a.moved });
    a.moved = preview.moved;
    this.ctx.editor.timeline.previewElements({ updates: preview.updates.map((u) => ({ trackId: u.trackId, elementId: u.elementId, updates: u.patch })) });
  }

  private release(): void {
    const a = this.active;
    const timeline = this.ctx.editor.timeline;
    const previewed = timeline.isPreviewActive() ? timeline.getPreviewTracks() : null;
    this.finish();
    if (!a || !previewed) return;
    const current = new Map<string, { startTime: number; duration: number; trimStart: number; trimEnd: number }>();
    for (const t of [...previewed.overlay, previewed.main, ...previewed.audio]) for (const e of t.elements) current.set(e.id, e);
    const updates = a.members.flatMap((m) => {
      const e = current.get(m.elementId);
      if (!e) return [];
      const patch = { startTime: e.startTime, duration: e.duration, trimStart: e.trimStart, trimEnd: e.trimEnd };
      const changed = patch.startTime !== m.startTime || patch.duration !== m.duration || patch.trimStart !== m.trimStart || patch.trimEnd !== m.trimEnd;
      return [{ trackId: m.trackId, elementId: m.elementId, patch, changed }];
    });
    if (!updates.some((u) => u.changed)) return;
    timeline.updateElements({ updates: updates.map(({ trackId, elementId, patch }) => ({ trackId, elementId, patch })) });
  }

  cancel = (): void => {
    if (!this.active) return;
    this.finish();
  };

  protected finish(): void {
    const was = this.active !== null;
    this.active = null;
    this.gesture.run();
    this.ctx.editor.timeline.discardPreview();
    this.ctx.setSnapPoint(null);
    if (was) this.listeners.notify();
  }
}
