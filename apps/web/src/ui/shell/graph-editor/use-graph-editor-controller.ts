/**
 * The graph editor's controller: resolves what the keyframe selection lets it edit, shows a curve
 * whose handle is dragged through a gesture session (agents wait for it at the gate), writes the
 * curve as one undo step on release (or a preset's at once), and ends the drag writing nothing when
 * the popover closes, the component changes, the drag is cancelled or what is edited changes.
 */
'use client';

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { NormalizedCubicBezier, SelectedKeyframeRef } from '@/model/animation/types';
import { useEditor } from '@/editor/core/use-editor';
import { usePreviewSession } from '@/editor/core/use-preview-session';
import { applyCurveToSegments, buildCurveCommitUpdates, resolveGraphEditorSelectionState, type GraphEditorSelectionState } from './selection';

/** Identifies what is being edited; a change ends a drag under way. */
export function graphEditorStateKey(state: GraphEditorSelectionState): string {
  if (state.status !== 'ready') return JSON.stringify([state.status, state.reason, state.activeComponentKey]);
  return JSON.stringify([
    state.trackId,
    state.elementId,
    state.activeComponentKey,
    state.segments.map((s) => [s.propertyPath, s.keyframeId, s.context.componentKey]),
  ]);
}

export function useGraphEditorController() {
  const editor = useEditor();
  const tracks = useEditor((e) => e.timeline.getPreviewTracks());
  const selected = useEditor((e) => e.selection.getSelectedKeyframes());
  const [open, setOpen] = useState(false);
  const [preferredKey, setPreferredKey] = useState<string | null>(null);
  const state = useMemo(() => resolveGraphEditorSelectionState(tracks, selected, preferredKey), [tracks, selected, preferredKey]);
  const stateRef = useRef(state);
  stateRef.current = state;
  /** What the handle's drag edits, as the press found it: the keys selected and the component chosen then. */
  const pressed = useRef<{ selected: ReadonlyArray<SelectedKeyframeRef>; preferredKey: string | null } | null>(null);
  // A drag ended by someone else (Escape, the gate, a lost window) leaves the graph drawn anew from the committed curve.
  const [graphKey, setGraphKey] = useState(0);
  const session = usePreviewSession((how) => {
    pressed.current = null;
    if (how === 'cancelled') setGraphKey((k) => k + 1);
  });
  const discard = useCallback(() => session.cancel(), [session]);

  const key = graphEditorStateKey(state);
  const lastKey = useRef(key);
  useEffect(() => {
    if (lastKey.current !== key) discard();
    lastKey.current = key;
  }, [key, discard]);

  const onOpenChange = useCallback(
    (next: boolean) => {
      if (!next) discard();
      setOpen(next);
    },
    [discard],
  );

  // While open, the editor's cancel action closes the popover (a drag under way is a session of its own, cancelled with it).
  useEffect(() => {
    if (!open) return;
    return editor.interaction.registerCanceller({
      fn: () => {
        discard();
        setOpen(false);
      },
      // An open popover, not a gesture: a project switch does not wait for it to close.
      gesture: false,
    });
  }, [editor, open, discard]);

  /** A handle is pressed: the drag is a gesture from now on. */
  const onDragStart = useCallback(() => {
    session.cancel();
    pressed.current = { selected: editor.selection.getSelectedKeyframes(), preferredKey };
    session.begin('gesture');
  }, [editor, session, preferredKey]);

  const onPreviewValue = useCallback(
    (curve: NormalizedCubicBezier) => {
      const current = stateRef.current;
      if (current.status !== 'ready' || !session.isOpen()) return;
      const { segments } = current;
      session.preview({ elements: [{ trackId: current.trackId, elementId: current.elementId, patch: (element) => ({ animations: applyCurveToSegments(element.animations, segments, curve) }) }] });
    },
    [session],
  );

  /** Writes `curve` onto the keys `selected` pick out, as the committed timeline holds them now: one step. */
  const write = useCallback(
    (curve: NormalizedCubicBezier, selectedKeys: ReadonlyArray<SelectedKeyframeRef>, componentKey: string | null) => {
      const current = resolveGraphEditorSelectionState(editor.scenes.getActiveSceneOrNull()?.tracks ?? null, selectedKeys, componentKey);
      if (current.status !== 'ready') return;
      const keyframes = buildCurveCommitUpdates(current, curve);
      if (keyframes.length > 0) editor.timeline.updateKeyframeCurves({ keyframes });
    },
    [editor],
  );

  /** The handle is let go: the dragged curve is written, unless the drag was ended meanwhile. */
  const onDragEnd = useCallback(
    (curve: NormalizedCubicBezier) => {
      const at = pressed.current;
      if (at) session.release(() => write(curve, at.selected, at.preferredKey));
    },
    [session, write],
  );

  /** A preset chosen: written at once. */
  const onCommitValue = useCallback(
    (curve: NormalizedCubicBezier) => {
      discard();
      write(curve, editor.selection.getSelectedKeyframes(), preferredKey);
    },
    [editor, discard, write, preferredKey],
  );

  const onActiveComponentKeyChange = useCallback(
    (next: string) => {
      discard();
      setPreferredKey(next);
    },
    [discard],
  );

  const canOpen = state.status === 'ready';
  return {
    open,
    onOpenChange,
    canOpen,
    tooltip: canOpen ? 'Open graph editor' : state.message,
    state,
    graphKey,
    onActiveComponentKeyChange,
    onDragStart,
    onPreviewValue,
    onDragEnd,
    onCommitValue,
    onCancelPreview: discard,
  };
}
