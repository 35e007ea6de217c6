/**
 * Trimming elements by their edge handles: a timeline preview while dragging (with ripple editing
 * on, what follows on the track moved as the release will move it), one undoable update on
 * release, nothing on Escape. From press to release the trim is a gesture in the editor's gate. The
 * release is worked out again from the last pointer position against the committed timeline, so an
 * agent's write that let the preview go meanwhile (or moved the clip) never turns it into nothing.
 */
import { computeGroupResize, type GroupResizeUpdate, type ResizeSide } from '@/model/timeline/group-resize';
import type { ElementRef, SceneTracks } from '@/model/timeline/types';
import { buildResizeMembers, pixelDeltaToTicks, planTrimPreview, resizeSnapPoints, snapResizeDelta, trimMembers } from '@/model/timeline/view/gestures';
import { listenForEscape, SnappingGesture, type GestureContext } from './gesture-context';

export class ResizeController extends SnappingGesture {
  /** The trim under way: the trimmed elements, the press x, the last pointer x (null before any move), and what its preview moved along. */
  private active: { side: ResizeSide; refs: ElementRef[]; startX: number; lastX: number | null; moved: ReadonlySet<string> } | null = null;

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
    const refs = selection.some((r) => r.elementId === ref.elementId) ? [...selection] : [ref];
    if (buildResizeMembers(tracks, refs).length === 0) return;
    this.active = { side, refs, startX: e.clientX, lastX: null, moved: new Set() };
    this.gesture.listen(document, 'mousemove', (m) => this.move(m.clientX));
    this.gesture.listen(document, 'mouseup', () => this.release());
    listenForEscape(this.gesture, () => this.cancel());
    this.gesture.add(this.ctx.editor.interaction.registerCanceller({ fn: () => this.cancel() }));
    this.listeners.notify();
  }

  /** The members' patches for the pointer at `clientX`, against `tracks` (snapping as the drag snaps). */
  private plan(clientX: number, tracks: SceneTracks): { members: ReturnType<typeof buildResizeMembers>; updates: GroupResizeUpdate[] } | null {
    const a = this.active;
    const fps = this.ctx.fps();
    if (!a || !fps) return null;
    const members = buildResizeMembers(tracks, a.refs);
    if (members.length === 0) return null;
    const zoom = this.ctx.zoom();
    let delta = pixelDeltaToTicks(clientX - a.startX, zoom);
    if (this.ctx.snappingEnabled() && !this.shift.held) {
      const points = resizeSnapPoints(tracks, members.map((m) => m.elementId), this.ctx.editor.playback.getCurrentTime());
      const snapped = snapResizeDelta({ members, side: a.side, rawDelta: delta, snapPoints: points, zoom });
      delta = snapped.delta;
      this.ctx.setSnapPoint(snapped.snapPoint);
    }
    const ripple = this.ctx.editor.isRippleEnabled;
    const { updates } = computeGroupResize({ members: trimMembers(members, a.side, ripple), side: a.side, deltaTime: delta, fps });
    return { members, updates };
  }

  private move(clientX: number): void {
    const a = this.active;
    // The timeline as committed, under this drag's preview (an agent's write meanwhile included).
    const tracks = this.ctx.editor.scenes.getActiveSceneOrNull()?.tracks;
    if (!a || !tracks) return;
    a.lastX = clientX;
    const planned = this.plan(clientX, tracks);
    if (!planned) return;
    const preview = planTrimPreview({ tracks, updates: planned.updates, ripple: this.ctx.editor.isRippleEnabled, movedBefore: a.moved });
    a.moved = preview.moved;
    this.ctx.editor.timeline.previewElements({ updates: preview.updates.map((u) => ({ trackId: u.trackId, elementId: u.elementId, updates: u.patch })) });
  }

  private release(): void {
    const a = this.active;
    const tracks = this.ctx.editor.scenes.getActiveSceneOrNull()?.tracks;
    const planned = a && a.lastX !== null && tracks ? this.plan(a.lastX, tracks) : null;
    this.finish();
    if (!planned) return;
    const before = new Map(planned.members.map((m) => [m.elementId, m]));
    const changed = planned.updates.some(({ elementId, patch }) => {
      const m = before.get(elementId);
      return !m || patch.startTime !== m.startTime || patch.duration !== m.duration || patch.trimStart !== m.trimStart || patch.trimEnd !== m.trimEnd;
    });
    if (!changed) return;
    this.ctx.editor.timeline.updateElements({ updates: planned.updates.map(({ trackId, elementId, patch }) => ({ trackId, elementId, patch })) });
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
