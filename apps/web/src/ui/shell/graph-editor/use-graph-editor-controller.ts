/**
 * The graph editor's controller: resolves what the keyframe selection lets it edit, previews a
 * dragged curve on the timeline, commits a curve as one undo step, and discards the preview when
 * the popover closes, the component changes, a drag is cancelled or what is edited changes.
 */
'use client';

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { NormalizedCubicBezier } from '@/model/animation/types';
import { useEditor } from '@/editor/core/use-editor';
import { applyCurveToSegments, buildCurveCommitUpdates, resolveGraphEditorSelectionState, type GraphEditorSelectionState } from './selection';

/** Identifies what is being edited; a change discards a shown preview. */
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
  const hasPreview = useRef(false);
  const stateRef = useRef(state);
  stateRef.current = state;

  const discard = useCallback(() => {
    if (!hasPreview.current) return;
    hasPreview.current = false;
    editor.timeline.discardPreview();
  }, [editor]);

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

  // While open, the editor's cancel action discards the preview and closes the popover.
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
  useEffect(() => () => discard(), [discard]);

  const onPreviewValue = useCallback(
    (curve: NormalizedCubicBezier) => {
      const current = stateRef.current;
      if (current.status !== 'ready') return;
      const animations = applyCurveToSegments(current.element.animations, current.segments, curve);
      editor.timeline.previewElements({ updates: [{ trackId: current.trackId, elementId: current.elementId, updates: { animations } }] });
      hasPreview.current = true;
    },
    [editor],
  );

  const onCommitValue = useCallback(
    (curve: NormalizedCubicBezier) => {
      const current = stateRef.current;
      discard();
      if (current.status !== 'ready') return;
      const keyframes = buildCurveCommitUpdates(current, curve);
      if (keyframes.length > 0) editor.timeline.updateKeyframeCurves({ keyframes });
    },
    [editor, discard],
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
    onActiveComponentKeyChange,
    onPreviewValue,
    onCommitValue,
    onCancelPreview: discard,
  };
}
