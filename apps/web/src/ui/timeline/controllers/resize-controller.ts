/**
 * Trimming elements by their edge handles: a preview session from press to release (with ripple
 * editing on, what follows on the track is shown moved as the release will move it), one undoable
 * update on release, nothing on Escape, a lost window or the panel going away. The trim is shown as
 * a function of the committed timeline, so a write meanwhile (an agent's) shows under it, and the
 * release is worked out again from the last pointer position against the timeline committed then.
 */
import type { PreviewSession } from '@/editor/core/preview-session';
import { applyElementIntents } from '@/editor/core/preview-session';
import { computeGroupResize, type GroupResizeUpdate, type ResizeSide } from '@/model/timeline/group-resize';
import type { SnapPoint } from '@/model/timeline/snapping';
import type { ElementRef, SceneTracks } from '@/model/timeline/types';
import { buildResizeMembers, pixelDeltaToTicks, planTrimPreview, resizeSnapPoints, snapResizeDelta, trimMembers } from '@/model/timeline/view/gestures';
import type { FrameRate } from '@/base/wasm/media-time';
import { listenForEscape, SnappingGesture, type GestureContext } from './gesture-context';

/** What a trim's plan reads besides the tracks, taken when the pointer moved (so a preview shows what that move meant). */
interface PlanInputs {
  readonly clientX: number;
  readonly fps: FrameRate;
  readonly zoom: number;
  readonly snap: boolean;
  readonly playhead: number;
  readonly ripple: boolean;
}

interface Trim {
  readonly side: ResizeSide;
  readonly refs: ElementRef[];
  readonly startX: number;
  readonly session: PreviewSession;
  /** The last move's inputs (null before any move: a release then changes nothing). */
  last: PlanInputs | null;
}

interface Plan {
  readonly members: ReturnType<typeof buildResizeMembers>;
  readonly updates: GroupResizeUpdate[];
  readonly snapPoint: SnapPoint | null;
}

export class ResizeController extends SnappingGesture {
  private active: Trim | null = null;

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
    this.finish();
    const { editor } = this.ctx;
    if (!this.ctx.fps()) return;
    const tracks = editor.scenes.getActiveSceneOrNull()?.tracks;
    if (!tracks) return;
    const selection = editor.selection.getSelectedElements();
    const refs = selection.some((r) => r.elementId === ref.elementId) ? [...selection] : [ref];
    if (buildResizeMembers(tracks, refs).length === 0) return;
    const session = editor.interaction.openSession({ kind: 'gesture', onEnd: () => this.ended(session) });
    this.active = { side, refs, startX: e.clientX, session, last: null };
    this.gesture.listen(document, 'mousemove', (m) => this.move(m.clientX));
    this.gesture.listen(document, 'mouseup', () => this.release());
    listenForEscape(this.gesture, () => this.cancel());
    this.listeners.notify();
  }

  /** The members' patches for the pointer of `inputs`, against `tracks` (snapping as the drag snaps). */
  private plan(trim: Trim, inputs: PlanInputs, tracks: SceneTracks): Plan | null {
    const members = buildResizeMembers(tracks, trim.refs);
    if (members.length === 0) return null;
    let delta = pixelDeltaToTicks(inputs.clientX - trim.startX, inputs.zoom);
    let snapPoint: SnapPoint | null = null;
    if (inputs.snap) {
      const points = resizeSnapPoints(tracks, members.map((m) => m.elementId), inputs.playhead);
      const snapped = snapResizeDelta({ members, side: trim.side, rawDelta: delta, snapPoints: points, zoom: inputs.zoom });
      delta = snapped.delta;
      snapPoint = snapped.snapPoint;
    }
    const { updates } = computeGroupResize({ members: trimMembers(members, trim.side, inputs.ripple), side: trim.side, deltaTime: delta, fps: inputs.fps });
    return { members, updates, snapPoint };
  }

  private inputs(clientX: number): PlanInputs | null {
    const fps = this.ctx.fps();
    const { editor } = this.ctx;
    if (!fps) return null;
    return { clientX, fps, zoom: this.ctx.zoom(), snap: this.ctx.snappingEnabled() && !this.shift.held, playhead: editor.playback.getCurrentTime(), ripple: editor.isRippleEnabled };
  }

  private move(clientX: number): void {
    const trim = this.active;
    const inputs = this.inputs(clientX);
    const tracks = this.ctx.editor.scenes.getActiveSceneOrNull()?.tracks;
    if (!trim || !inputs || !tracks) return;
    trim.last = inputs;
    this.ctx.setSnapPoint(this.plan(trim, inputs, tracks)?.snapPoint ?? null);
    // What the trim makes of the timeline as committed whenever it is read (an agent's write meanwhile included).
    trim.session.preview({
      tracks: (committed) => {
        const planned = this.plan(trim, inputs, committed);
        if (!planned) return null;
        const preview = planTrimPreview({ tracks: committed, updates: planned.updates, ripple: inputs.ripple, movedBefore: new Set() });
        return applyElementIntents(committed, preview.updates);
      },
    });
  }

  private release(): void {
    const trim = this.active;
    if (!trim) return;
    trim.session.release(() => {
      const tracks = this.ctx.editor.scenes.getActiveSceneOrNull()?.tracks;
      const planned = trim.last && tracks ? this.plan(trim, trim.last, tracks) : null;
      if (!planned) return;
      const before = new Map(planned.members.map((m) => [m.elementId, m]));
      const changed = planned.updates.some(({ elementId, patch }) => {
        const m = before.get(elementId);
        return !m || patch.startTime !== m.startTime || patch.duration !== m.duration || patch.trimStart !== m.trimStart || patch.trimEnd !== m.trimEnd;
      });
      if (!changed) return;
      this.ctx.editor.timeline.updateElements({ updates: planned.updates.map(({ trackId, elementId, patch }) => ({ trackId, elementId, patch })) });
    });
  }

  /** Ends the trim in progress without a step. */
  cancel = (): void => this.finish();

  protected finish(): void {
    const trim = this.active;
    if (!trim) return;
    trim.session.cancel();
    this.ended(trim.session);
  }

  /** The trim's session ended (released or cancelled, by anyone): what the trim shows goes. */
  private ended(session: PreviewSession): void {
    if (this.active?.session !== session) return;
    this.active = null;
    this.gesture.run();
    this.ctx.setSnapPoint(null);
    this.listeners.notify();
  }
}
