/**
 * The editor's handlers of the actions. `bindEditorActions(editor)` binds one handler per action and
 * returns the disposer that unbinds them all; the page binds them while a project is open.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import type { RetainSide } from '@/editor/commands/timeline/element-commands';
import { copySelectionEverywhere } from '@/editor/clipboard/system-copy';
import { clearActiveScope } from '@/editor/selection/list-selection';
import { useTimelineStore } from '@/editor/stores/timeline-store';
import { canToggleSourceAudio } from '@/model/timeline/audio-separation/rules';
import { findElementInSceneTracks, getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { ElementRef, SceneTracks } from '@/model/timeline/types';
import { TICKS_PER_SECOND, ticksPerFrame, type MediaTime } from '@/base/wasm/media-time';
import type { ActionArg, TAction } from './actions';
import { bindAction, invokeAction, unbindAction, type ActionHandler } from './registry';

/** One frame in ticks at the project's rate (30 fps without a project). */
export function frameTicks(fps: { numerator: number; denominator: number } | undefined): MediaTime {
  return ticksPerFrame(fps ?? { numerator: 30, denominator: 1 });
}

/** What the split actions cut: the selected elements, or with no selection every element the playhead crosses. */
export function splitTargets(tracks: SceneTracks, selected: ReadonlyArray<ElementRef>, playhead: MediaTime): ElementRef[] {
  if (selected.length > 0) return [...selected];
  return getTracksInDisplayOrder(tracks).flatMap((track) =>
    track.elements
      .filter((element) => element.startTime < playhead && playhead < element.startTime + element.duration)
      .map((element) => ({ trackId: track.id, elementId: element.id })),
  );
}

/** Every element of the scene, overlay tracks first, then the main track, then audio tracks. */
export function allElementRefs(tracks: SceneTracks): ElementRef[] {
  return getTracksInDisplayOrder(tracks).flatMap((track) => track.elements.map((element) => ({ trackId: track.id, elementId: element.id })));
}

/**
 * Whether a gesture is under way: an element or keyframe drag, a trim, a preview drag (each holds a
 * canceller), a previewed change, or a scrub of the playhead. Undo and redo wait for its end: the
 * gesture's release commits against the tracks it started from.
 */
export function isGestureInProgress(editor: Pick<EditorCore, 'timeline' | 'interaction' | 'playback'>): boolean {
  return editor.timeline.isPreviewActive() || editor.interaction.isActive() || editor.playback.getIsScrubbing();
}

type Handlers = { [A in TAction]: ActionHandler<A> };

export function createEditorActionHandlers(editor: EditorCore): Handlers {
  const now = () => editor.playback.getCurrentTime();
  const total = () => editor.timeline.getTotalDuration();
  const seekBy = (ticks: number) => editor.playback.seek({ time: Math.min(total(), Math.max(0, now() + ticks)) });
  const seconds = (arg: { seconds?: number } | undefined, fallback: number) =>
    (typeof arg?.seconds === 'number' && Number.isFinite(arg.seconds) ? arg.seconds : fallback) * TICKS_PER_SECOND;
  const frame = () => frameTicks(editor.project.getActiveOrNull()?.settings.fps);
  const selected = () => editor.selection.getSelectedElements();
  const tracks = () => editor.scenes.getActiveSceneOrNull()?.tracks ?? null;

  // The split and the seek to what it made pass the gate whole (held while an agent's change is being stored).
  const split = (retainSide: RetainSide) => void editor.interaction.whenWritable(() => splitNow(retainSide));
  const splitNow = (retainSide: RetainSide) => {
    const scene = tracks();
    if (!scene) return;
    const playhead = now();
    const elements = splitTargets(scene, selected(), playhead);
    if (elements.length === 0) return;
    const rights = editor.timeline.splitElements({ elements, splitTime: playhead, retainSide });
    if (retainSide !== 'right' || !editor.isRippleEnabled) return;
    const after = tracks();
    const starts = rights
      .map((ref) => after && findElementInSceneTracks({ tracks: after, trackId: ref.trackId, elementId: ref.elementId })?.startTime)
      .filter((time): time is number => typeof time === 'number');
    if (starts.length > 0) editor.playback.seek({ time: starts[0] });
  };

  const deleteSelected = () => {
    const selection = editor.selection;
    switch (selection.getActiveSelectionKind()) {
      case 'mask-points': {
        const points = selection.getSelectedMaskPointSelection();
        if (points) editor.timeline.deleteFreeformPathMaskPoints({ ...points, pointIds: [...points.pointIds] });
        return;
      }
      case 'keyframes':
        editor.timeline.removeKeyframes({ keyframes: selection.getSelectedKeyframes() });
        selection.clearKeyframeSelection();
        return;
      case 'elements':
        editor.timeline.deleteElements({ elements: selected() });
        return;
      default:
    }
  };

  const seekForward = (arg: ActionArg<'seek-forward'>, fallback: number) => seekBy(seconds(arg, fallback));
  const seekBackward = (arg: ActionArg<'seek-backward'>, fallback: number) => seekBy(-seconds(arg, fallback));

  return {
    'toggle-play': () => editor.playback.toggle(),
    'stop-playback': () => {
      editor.playback.pause();
      editor.playback.seek({ time: 0 });
    },
    'seek-forward': (arg) => seekForward(arg, 1),
    'seek-backward': (arg) => seekBackward(arg, 1),
    'frame-step-forward': () => seekBy(frame()),
    'frame-step-backward': () => seekBy(-frame()),
    'jump-forward': (arg) => seekForward(arg, 5),
    'jump-backward': (arg) => seekBackward(arg, 5),
    'goto-start': () => editor.playback.seek({ time: 0 }),
    'goto-end': () => editor.playback.seek({ time: total() }),
    split: () => split('both'),
    'split-left': () => split('right'),
    'split-right': () => split('left'),
    'delete-selected': deleteSelected,
    'copy-selected': () => void copySelectionEverywhere(editor),
    'paste-copied': () => void editor.clipboard.paste(),
    'toggle-snapping': () => useTimelineStore.getState().toggleSnapping(),
    'toggle-ripple-editing': () => useTimelineStore.getState().toggleRippleEditing(),
    'toggle-source-audio': () => {
      const refs = selected();
      if (refs.length !== 1) return;
      const [pair] = editor.timeline.getElementsWithTracks({ elements: refs });
      if (!pair) return;
      const mediaId = (pair.element as { mediaId?: string }).mediaId;
      const asset = mediaId ? editor.media.getAssets().find((a) => a.id === mediaId) : undefined;
      if (canToggleSourceAudio(pair.element, asset)) editor.timeline.toggleSourceAudioSeparation(refs[0]);
    },
    'select-all': () => {
      const scene = tracks();
      if (scene) editor.selection.setSelectedElements({ elements: allElementRefs(scene) });
    },
    'cancel-interaction': () => {
      if (!editor.interaction.cancel()) invokeAction('deselect-all');
    },
    'deselect-all': () => {
      if (!clearActiveScope()) editor.selection.clearMostSpecificSelection();
    },
    'duplicate-selected': () => {
      if (selected().length > 0) editor.timeline.duplicateElements({ elements: selected() });
    },
    'toggle-elements-muted-selected': () => editor.timeline.toggleElementsMuted({ elements: selected() }),
    'toggle-elements-visibility-selected': () => editor.timeline.toggleElementsVisibility({ elements: selected() }),
    'toggle-bookmark': () => {
      if (editor.scenes.getActiveSceneOrNull()) editor.scenes.toggleBookmark({ time: now() });
    },
    undo: () => {
      if (!isGestureInProgress(editor)) editor.command.undo();
    },
    redo: () => {
      if (!isGestureInProgress(editor)) editor.command.redo();
    },
    'remove-media-asset': (arg) => {
      if (!arg?.projectId || !arg.assetId) throw new Error('remove-media-asset needs { projectId, assetId }');
      editor.mediaLibrary.removeMediaAsset({ projectId: arg.projectId, id: arg.assetId });
    },
    'remove-media-assets': (arg) => {
      if (!arg?.projectId || !Array.isArray(arg.assetIds)) throw new Error('remove-media-assets needs { projectId, assetIds }');
      editor.mediaLibrary.removeMediaAssets({ projectId: arg.projectId, ids: arg.assetIds });
    },
  };
}

/** Binds the editor's handlers of every action; the returned function unbinds them. */
export function bindEditorActions(editor: EditorCore): () => void {
  const handlers = createEditorActionHandlers(editor);
  const entries = Object.entries(handlers) as Array<[TAction, ActionHandler<TAction>]>;
  for (const [action, handler] of entries) bindAction(action, handler);
  return () => {
    for (const [action, handler] of entries) unbindAction(action, handler);
  };
}
