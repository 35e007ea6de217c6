/**
 * Keyframe diamonds: press selects, a horizontal drag retimes the dragged keys by whole frames (one
 * undo step), a click seeks and edits the keyframe selection. From the press to the release the drag
 * is a gesture session at the editor's gate (the moved diamonds are this controller's own view);
 * the release retimes the keys as the committed timeline holds them then, by the delta of the last
 * pointer position. Escape, the gate, a lost window or the panel going away end it retiming nothing. The keys it retimes are the dragged ones
 * selected as the press left the selection: what changes the selection meanwhile (media the person
 * takes in select their new clips) takes nothing from the drag.
 */
import type { SelectedKeyframeRef } from '@/model/animation/types';
import { BatchCommand } from '@/editor/commands/command';
import type { PreviewSession } from '@/editor/core/preview-session';
import { RetimeKeyframeCommand } from '@/editor/commands/timeline/keyframe-commands';
import { getKeyframeById } from '@/model/animation/queries';
import type { TimelineElement } from '@/model/timeline/types';
import { clampKeyTime, keyframeDragDelta, resolveKeyframeClickSelection } from '@/model/timeline/view/gestures';
import { TIMELINE_DRAG_THRESHOLD_PX } from '@/model/timeline/view/geometry';
import { keyframeIdentity } from '@/model/timeline/view/keyframe-lanes';
import { snapSeekMediaTime } from '@/base/wasm/media-time';
import { Disposers, Listeners, listenForEscape, type GestureContext } from './gesture-context';

export interface KeyframeDragState {
  readonly isDragging: boolean;
  readonly draggingKeyframeIds: ReadonlySet<string>;
  readonly deltaTicks: number;
}

const IDLE: KeyframeDragState = { isDragging: false, draggingKeyframeIds: new Set(), deltaTicks: 0 };
const additiveKey = (e: { metaKey: boolean; ctrlKey: boolean }) => e.metaKey || e.ctrlKey;

export class KeyframeDragController {
  state: KeyframeDragState = IDLE;
  private pending: {
    session: PreviewSession;
    element: TimelineElement;
    trackId: string;
    refs: SelectedKeyframeRef[];
    /** The dragged keys the release retimes: those selected once the press chose. */
    retimed: SelectedKeyframeRef[];
    startX: number;
    active: boolean;
    delta: number;
  } | null = null;
  private pressX: number | null = null;
  private readonly gesture = new Disposers();
  private readonly listeners = new Listeners();
  subscribe = this.listeners.subscribe;

  constructor(private readonly ctx: GestureContext) {}

  onKeyframeMouseDown(e: React.MouseEvent | MouseEvent, args: { trackId: string; element: TimelineElement; keyframes: ReadonlyArray<SelectedKeyframeRef> }): void {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    this.finish();
    const { editor } = this.ctx;
    const selected = editor.selection.getSelectedKeyframes();
    const ids = new Set(selected.map(keyframeIdentity));
    const anySelected = args.keyframes.some((k) => ids.has(keyframeIdentity(k)));
    if (!anySelected && !(e.shiftKey || e.metaKey || e.ctrlKey)) editor.selection.setSelectedKeyframes({ keyframes: args.keyframes, anchorKeyframe: args.keyframes[0] ?? null });
    const refs = anySelected ? [...editor.selection.getSelectedKeyframes()] : [...args.keyframes];
    this.pressX = e.clientX;
    if (!this.ctx.fps()) return;
    const selectedNow = new Set(editor.selection.getSelectedKeyframes().map(keyframeIdentity));
    const retimed = refs.filter((k) => selectedNow.has(keyframeIdentity(k)));
    const session = editor.interaction.openSession({ kind: 'gesture', onEnd: () => this.ended(session) });
    this.pending = { session, element: args.element, trackId: args.trackId, refs, retimed, startX: e.clientX, active: false, delta: 0 };
    this.gesture.listen(document, 'mousemove', (m) => this.move(m.clientX));
    this.gesture.listen(document, 'mouseup', () => this.release());
  }

  private move(clientX: number): void {
    const p = this.pending;
    const fps = this.ctx.fps();
    if (!p || !fps) return;
    if (!p.active) {
      if (Math.abs(clientX - p.startX) <= TIMELINE_DRAG_THRESHOLD_PX) return;
      p.active = true;
      listenForEscape(this.gesture, () => this.cancel());
    }
    p.delta = keyframeDragDelta(clientX - p.startX, this.ctx.zoom(), fps);
    this.state = { isDragging: true, draggingKeyframeIds: new Set(p.refs.map(keyframeIdentity)), deltaTicks: p.delta };
    this.listeners.notify();
  }

  private release(): void {
    const p = this.pending;
    if (p) p.session.release(() => this.retime(p));
  }

  /** Retimes the keys the press left selected, as the committed timeline holds them now. */
  private retime(p: NonNullable<KeyframeDragController['pending']>): void {
    if (!p.active || p.delta === 0) return;
    const tracks = this.ctx.editor.scenes.getActiveSceneOrNull()?.tracks;
    const element = tracks && [...tracks.overlay, tracks.main, ...tracks.audio].flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === p.element.id);
    if (!element) return;
    const commands = p.retimed.filter((k) => k.elementId === element.id).flatMap((k) => {
      const key = getKeyframeById(element.animations, k.propertyPath, k.keyframeId);
      if (!key) return [];
      return [new RetimeKeyframeCommand({ trackId: k.trackId, elementId: k.elementId, propertyPath: k.propertyPath, keyframeId: k.keyframeId, nextTime: clampKeyTime(key.time, p.delta, element.duration) })];
    });
    if (commands.length === 0) return;
    this.ctx.editor.command.execute({ command: commands.length === 1 ? commands[0]! : new BatchCommand(commands) });
  }

  /** Where a dragged diamond is drawn: its key time plus the delta, kept inside the element. */
  getVisualOffsetTicks(ref: SelectedKeyframeRef, time: number, duration: number): number {
    if (!this.state.isDragging || !this.state.draggingKeyframeIds.has(keyframeIdentity(ref))) return time;
    return clampKeyTime(time, this.state.deltaTicks, duration);
  }

  onKeyframeClick(e: React.MouseEvent | MouseEvent, args: { element: TimelineElement; keyframes: ReadonlyArray<SelectedKeyframeRef>; time: number; ordered: ReadonlyArray<SelectedKeyframeRef> }): void {
    e.stopPropagation();
    if (this.pressX !== null && Math.abs(e.clientX - this.pressX) > TIMELINE_DRAG_THRESHOLD_PX) return;
    const { editor } = this.ctx;
    const duration = editor.timeline.getTotalDuration();
    const at = args.element.startTime + args.time;
    const fps = this.ctx.fps();
    editor.playback.seek({ time: fps ? snapSeekMediaTime({ time: at, duration, fps }) : at });
    const next = resolveKeyframeClickSelection({
      selected: editor.selection.getSelectedKeyframes(),
      anchor: editor.selection.getKeyframeSelectionAnchor(),
      clicked: args.keyframes,
      ordered: args.ordered,
      shift: e.shiftKey,
      additive: additiveKey(e),
    });
    editor.selection.setSelectedKeyframes({ keyframes: next.keyframes, anchorKeyframe: next.anchor });
  }

  cancel = (): void => this.finish();

  private finish(): void {
    const p = this.pending;
    if (!p) return;
    p.session.cancel();
    this.ended(p.session);
  }

  /** The drag's session ended (released, or cancelled by anyone): the diamonds are drawn where they are again. */
  private ended(session: PreviewSession): void {
    if (this.pending?.session !== session) return;
    const was = this.state.isDragging;
    this.pending = null;
    this.gesture.run();
    this.state = IDLE;
    if (was) this.listeners.notify();
  }

  destroy(): void {
    this.finish();
    this.listeners.clear();
  }
}
