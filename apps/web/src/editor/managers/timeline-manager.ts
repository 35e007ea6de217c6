import { resolveAnimationPathValueAtTime } from '@/model/animation/evaluate';
import { resolveAnimationTarget } from '@/model/animation/target';
import type { AnimationInterpolation, ScalarCurveKeyframePatch } from '@/model/animation/types';
import { applyCommand, BatchCommand, type Command } from '@/editor/commands/command';
import {
  AddClipEffectCommand,
  ReorderClipEffectsCommand,
  RemoveClipEffectCommand,
  ToggleClipEffectCommand,
  UpdateClipEffectParamsCommand,
} from '@/editor/commands/timeline/effect-commands';
import {
  DeleteElementsCommand,
  DuplicateElementsCommand,
  InsertElementCommand,
  MoveElementCommand,
  SplitElementsCommand,
  ToggleSourceAudioSeparationCommand,
  UpdateElementsCommand,
  type ElementUpdate,
  type InsertPlacement,
  type RetainSide,
} from '@/editor/commands/timeline/element-commands';
import {
  RemoveEffectParamKeyframeCommand,
  RemoveKeyframeCommand,
  RetimeKeyframeCommand,
  UpdateScalarKeyframeCurveCommand,
  UpsertEffectParamKeyframeCommand,
  UpsertKeyframeCommand,
} from '@/editor/commands/timeline/keyframe-commands';
import {
  DeleteFreeformPathMaskPointsCommand,
  InsertFreeformPathMaskPointCommand,
  RemoveMaskCommand,
  ToggleMaskInvertedCommand,
  type MaskElementBounds,
} from '@/editor/commands/timeline/mask-commands';
import {
  AddTrackCommand,
  RemoveTrackCommand,
  ToggleTrackMuteCommand,
  ToggleTrackVisibilityCommand,
} from '@/editor/commands/timeline/track-commands';
import type { EditorCore } from '@/editor/core/editor-core';
import { Emitter } from '@/editor/core/emitter';
import type { ParamValue } from '@/model/params/types';
import { calculateTotalDuration, findElementInSceneTracks, findTrackInSceneTracks } from '@/model/timeline/queries';
import type { PlannedElementMove, PlannedTrackCreation } from '@/model/timeline/group-move';
import {
  elementHasAudio,
  isVisualElement,
  type CreateTimelineElement,
  type ElementRef,
  type RetimeConfig,
  type SceneTracks,
  type TimelineElement,
  type TimelineTrack,
  type TrackType,
} from '@/model/timeline/types';
import type { ElementPatch } from '@/model/timeline/update-pipeline';
import { lastFrameMediaTime, type MediaTime } from '@/base/wasm/media-time';

/** The payload of a drag from a media or library panel, readable while hovering the timeline. */
export class TimelineDragSource {
  static readonly MIME_TYPE = 'application/x-timeline-drag';
  private active: unknown = null;

  begin({ dataTransfer, dragData }: { dataTransfer: DataTransfer; dragData: unknown }): void {
    dataTransfer.setData(TimelineDragSource.MIME_TYPE, JSON.stringify(dragData));
    dataTransfer.effectAllowed = 'copy';
    this.active = dragData;
  }

  end(): void {
    this.active = null;
  }

  getActive(): unknown {
    return this.active;
  }

  isActive(): boolean {
    return this.active !== null;
  }
}

interface KeyframeUpsert {
  trackId: string;
  elementId: string;
  propertyPath: string;
  time: MediaTime;
  value: unknown;
  interpolation?: AnimationInterpolation;
  keyframeId?: string;
}

export class TimelineManager extends Emitter {
  readonly dragSource = new TimelineDragSource();

  constructor(private readonly editor: EditorCore) {
    super();
  }

  private run<T extends Command>(command: T): T {
    return this.editor.command.execute({ command });
  }

  private tracksOrNull(): SceneTracks | null {
    return this.editor.scenes.getActiveSceneOrNull()?.tracks ?? null;
  }

  addTrack({ type, index }: { type: TrackType; index?: number }): string {
    return this.run(new AddTrackCommand(type, index)).getTrackId();
  }
  removeTrack({ trackId }: { trackId: string }): void {
    this.run(new RemoveTrackCommand(trackId));
  }
  insertElement({ element, placement }: { element: CreateTimelineElement; placement: InsertPlacement }): InsertElementCommand {
    return this.run(new InsertElementCommand({ element, placement }));
  }
  moveElements({ moves, createTracks = [] }: { moves: ReadonlyArray<PlannedElementMove>; createTracks?: ReadonlyArray<PlannedTrackCreation> }): void {
    if (moves.length === 0) return;
    this.run(new MoveElementCommand(moves, createTracks));
  }
  toggleTrackMute({ trackId }: { trackId: string }): void {
    this.run(new ToggleTrackMuteCommand(trackId));
  }
  toggleTrackVisibility({ trackId }: { trackId: string }): void {
    this.run(new ToggleTrackVisibilityCommand(trackId));
  }
  splitElements({
    elements,
    splitTime,
    retainSide = 'both',
  }: {
    elements: ReadonlyArray<ElementRef>;
    splitTime: MediaTime;
    retainSide?: RetainSide;
  }): ReadonlyArray<ElementRef> {
    return this.run(new SplitElementsCommand({ elements, splitTime, retainSide })).getRightSideElements();
  }
  deleteElements({ elements }: { elements: ReadonlyArray<ElementRef> }): void {
    this.run(new DeleteElementsCommand(elements));
  }
  toggleSourceAudioSeparation({ trackId, elementId }: ElementRef): void {
    this.run(new ToggleSourceAudioSeparationCommand(trackId, elementId));
  }
  duplicateElements({ elements }: { elements: ReadonlyArray<ElementRef> }): ReadonlyArray<ElementRef> {
    return this.run(new DuplicateElementsCommand(elements)).getCopies();
  }
  addClipEffect(args: { trackId: string; elementId: string; effectType: string }): string {
    return this.run(new AddClipEffectCommand(args)).getEffectId();
  }
  removeClipEffect(args: { trackId: string; elementId: string; effectId: string }): void {
    this.run(new RemoveClipEffectCommand(args));
  }
  toggleClipEffect(args: { trackId: string; elementId: string; effectId: string }): void {
    this.run(new ToggleClipEffectCommand(args));
  }
  reorderClipEffects(args: { trackId: string; elementId: string; fromIndex: number; toIndex: number }): void {
    this.run(new ReorderClipEffectsCommand(args));
  }
  removeMask(args: { trackId: string; elementId: string; maskId: string }): void {
    this.run(new RemoveMaskCommand(args));
  }
  toggleMaskInverted(args: { trackId: string; elementId: string; maskId: string }): void {
    this.run(new ToggleMaskInvertedCommand(args));
  }
  deleteFreeformPathMaskPoints(args: { trackId: string; elementId: string; maskId: string; pointIds: ReadonlyArray<string> }): void {
    if (args.pointIds.length === 0) return;
    this.run(new DeleteFreeformPathMaskPointsCommand(args));
  }
  insertFreeformPathMaskPoint(args: {
    trackId: string;
    elementId: string;
    maskId: string;
    segmentIndex: number;
    canvasPoint: { x: number; y: number };
    bounds: MaskElementBounds;
  }): void {
    this.run(new InsertFreeformPathMaskPointCommand(args));
  }
  retimeKeyframe({ time, ...rest }: { trackId: string; elementId: string; propertyPath: string; keyframeId: string; time: MediaTime }): void {
    this.run(new RetimeKeyframeCommand({ ...rest, nextTime: time }));
  }
  upsertEffectParamKeyframe(args: {
    trackId: string;
    elementId: string;
    effectId: string;
    paramKey: string;
    time: MediaTime;
    value: unknown;
    interpolation?: AnimationInterpolation;
    keyframeId?: string;
  }): void {
    this.run(new UpsertEffectParamKeyframeCommand(args));
  }
  removeEffectParamKeyframe(args: { trackId: string; elementId: string; effectId: string; paramKey: string; keyframeId: string }): void {
    this.run(new RemoveEffectParamKeyframeCommand(args));
  }

  /** With `pushHistory` false the edit is applied directly: no history entry, ripple or reactors. */
  private runOrApply(command: Command, pushHistory: boolean): void {
    if (pushHistory) this.run(command);
    else this.editor.interaction.whenWritable(() => void applyCommand(this.editor, command));
  }

  updateElements({ updates, pushHistory = true }: { updates: ReadonlyArray<ElementUpdate>; pushHistory?: boolean }): void {
    if (updates.length === 0) return;
    this.runOrApply(new UpdateElementsCommand(updates), pushHistory);
  }

  updateElementTrim({
    elementId,
    trimStart,
    trimEnd,
    startTime,
    duration,
    pushHistory = true,
  }: {
    elementId: string;
    trimStart: MediaTime;
    trimEnd: MediaTime;
    startTime?: MediaTime;
    duration?: MediaTime;
    pushHistory?: boolean;
  }): void {
    const tracks = this.tracksOrNull();
    if (!tracks) return;
    const track = [tracks.main, ...tracks.overlay, ...tracks.audio].find((t) => t.elements.some((e) => e.id === elementId));
    if (!track) return;
    const patch: ElementPatch = { trimStart, trimEnd };
    if (startTime !== undefined) patch.startTime = startTime;
    if (duration !== undefined) patch.duration = duration;
    this.runOrApply(new UpdateElementsCommand([{ trackId: track.id, elementId, patch }]), pushHistory);
  }

  updateElementRetime({
    trackId,
    elementId,
    retime,
    pushHistory = true,
  }: {
    trackId: string;
    elementId: string;
    retime?: RetimeConfig;
    pushHistory?: boolean;
  }): void {
    this.runOrApply(new UpdateElementsCommand([{ trackId, elementId, patch: { retime } }]), pushHistory);
  }

  updateClipEffectParams({
    pushHistory = true,
    ...args
  }: {
    trackId: string;
    elementId: string;
    effectId: string;
    params: Readonly<Record<string, ParamValue | undefined>>;
    pushHistory?: boolean;
  }): void {
    this.runOrApply(new UpdateClipEffectParamsCommand(args), pushHistory);
  }

  private runBatch(commands: Command[]): void {
    if (commands.length === 0) return;
    this.run(commands.length === 1 ? commands[0] : new BatchCommand(commands));
  }

  upsertKeyframes({ keyframes }: { keyframes: ReadonlyArray<KeyframeUpsert> }): void {
    this.runBatch(keyframes.map((k) => new UpsertKeyframeCommand(k)));
  }

  updateKeyframeCurves({
    keyframes,
  }: {
    keyframes: ReadonlyArray<{
      trackId: string;
      elementId: string;
      propertyPath: string;
      componentKey: string;
      keyframeId: string;
      patch: ScalarCurveKeyframePatch;
    }>;
  }): void {
    this.runBatch(keyframes.map((k) => new UpdateScalarKeyframeCurveCommand(k)));
  }

  removeKeyframes({
    keyframes,
  }: {
    keyframes: ReadonlyArray<{ trackId: string; elementId: string; propertyPath: string; keyframeId: string }>;
  }): void {
    if (keyframes.length === 0) return;
    const sampled = new Map<string, unknown>();
    const tracks = this.tracksOrNull();
    const playhead = this.editor.playback.getCurrentTime();
    for (const k of keyframes) {
      const key = `${k.trackId}\u0000${k.elementId}\u0000${k.propertyPath}`;
      if (sampled.has(key)) continue;
      sampled.set(key, tracks ? this.sampleValueAtPlayhead(tracks, k, playhead) : null);
    }
    this.runBatch(
      keyframes.map(
        (k) =>
          new RemoveKeyframeCommand({
            ...k,
            valueAtPlayhead: sampled.get(`${k.trackId}\u0000${k.elementId}\u0000${k.propertyPath}`) ?? null,
          }),
      ),
    );
  }

  private sampleValueAtPlayhead(
    tracks: SceneTracks,
    ref: { trackId: string; elementId: string; propertyPath: string },
    playhead: MediaTime,
  ): unknown {
    const element = findElementInSceneTracks({ tracks, trackId: ref.trackId, elementId: ref.elementId });
    if (!element) return null;
    const target = resolveAnimationTarget(element, ref.propertyPath);
    if (!target) return null;
    const local = Math.min(Math.max(playhead - element.startTime, 0), element.duration);
    return resolveAnimationPathValueAtTime(element.animations, ref.propertyPath, local, target.getBaseValue());
  }

  toggleElementsVisibility({ elements }: { elements: ReadonlyArray<ElementRef> }): void {
    const pairs = this.getElementsWithTracks({ elements }).filter(({ element }) => isVisualElement(element));
    if (pairs.length === 0) return;
    const anyVisible = pairs.some(({ element }) => !(element as { hidden?: boolean }).hidden);
    this.updateElements({
      updates: pairs.map(({ track, element }) => ({ trackId: track.id, elementId: element.id, patch: { hidden: anyVisible } })),
    });
  }

  toggleElementsMuted({ elements }: { elements: ReadonlyArray<ElementRef> }): void {
    const pairs = this.getElementsWithTracks({ elements }).filter(({ element }) => elementHasAudio(element));
    if (pairs.length === 0) return;
    const anyUnmuted = pairs.some(({ element }) => element.params.muted !== true);
    this.updateElements({
      updates: pairs.map(({ track, element }) => ({ trackId: track.id, elementId: element.id, patch: { params: { muted: anyUnmuted } } })),
    });
  }

  getTotalDuration(): MediaTime {
    const tracks = this.tracksOrNull();
    return tracks ? calculateTotalDuration({ tracks }) : 0;
  }

  getLastFrameTime(): MediaTime {
    const duration = this.getTotalDuration();
    const fps = this.editor.project.getActiveOrNull()?.settings.fps;
    if (!fps || duration <= 0) return duration;
    return lastFrameMediaTime({ duration, fps });
  }

  getTrackById({ trackId }: { trackId: string }): TimelineTrack | null {
    const tracks = this.tracksOrNull();
    return tracks ? (findTrackInSceneTracks({ tracks, trackId }) ?? null) : null;
  }

  getElementsWithTracks({ elements }: { elements: ReadonlyArray<ElementRef> }): Array<{ track: TimelineTrack; element: TimelineElement }> {
    const tracks = this.tracksOrNull();
    if (!tracks) return [];
    const pairs: Array<{ track: TimelineTrack; element: TimelineElement }> = [];
    for (const ref of elements) {
      const track = findTrackInSceneTracks({ tracks, trackId: ref.trackId });
      const element = track && (track.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === ref.elementId);
      if (track && element) pairs.push({ track, element });
    }
    return pairs;
  }

  /** The active scene's tracks with what the open preview sessions show over them (editor/core/preview-session.ts). */
  getPreviewTracks(): SceneTracks | null {
    const tracks = this.tracksOrNull();
    return tracks && this.editor.interaction.previewTracks(tracks);
  }

  /** Whether a preview session shows a change over the committed tracks or settings. */
  isPreviewActive(): boolean {
    return this.editor.interaction.isPreviewing();
  }

  /** What the preview sessions show changed: the timeline's readers read it again. */
  previewChanged(): void {
    this.notify();
  }

  /** The one write of the active scene's tracks: the command manager's, after each command, undo and redo. */
  updateTracks(tracks: SceneTracks): void {
    this.editor.scenes.updateSceneTracks({ tracks });
    this.notify();
    this.editor.services.renderer.onTracksChanged?.();
  }
}
