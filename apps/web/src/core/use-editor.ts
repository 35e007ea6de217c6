'use client';

import { useCallback, useRef, useSyncExternalStore } from 'react';
import { EditorCore } from './editor-core';

/** Same value, or arrays of the same length whose items are each the same value. */
export function isSameSelection(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((item, i) => Object.is(item, b[i]));
}

/** Subscribes to every manager a component may read from (not save, audio or command). */
export function subscribeToEditor(editor: EditorCore, listener: () => void): () => void {
  const unsubscribers = [
    editor.playback.subscribe(listener),
    editor.timeline.subscribe(listener),
    editor.scenes.subscribe(listener),
    editor.project.subscribe(listener),
    editor.media.subscribe(listener),
    editor.renderer.subscribe(listener),
    editor.selection.subscribe(listener),
    editor.clipboard.subscribe(listener),
    editor.diagnostics.subscribe(listener),
  ];
  return () => unsubscribers.forEach((unsubscribe) => unsubscribe());
}

const noSubscription = () => () => {};

/**
 * Without a selector: the core, never re-rendering. With one: the selected value, re-read on every
 * manager notification and kept when it is the same as before.
 */
export function useEditor(): EditorCore;
export function useEditor<T>(selector: (editor: EditorCore) => T): T;
export function useEditor<T>(selector?: (editor: EditorCore) => T): EditorCore | T {
  const editor = EditorCore.getInstance();
  const previous = useRef<{ value: T } | null>(null);
  const subscribe = useCallback((listener: () => void) => subscribeToEditor(editor, listener), [editor]);
  const getSnapshot = () => {
    if (!selector) return editor as unknown as T;
    const next = selector(editor);
    if (previous.current && isSameSelection(previous.current.value, next)) return previous.current.value;
    previous.current = { value: next };
    return next;
  };
  const value = useSyncExternalStore(selector ? subscribe : noSubscription, getSnapshot, getSnapshot);
  return selector ? value : editor;
}
