'use client';

import { createContext, useCallback, useContext, useRef, useSyncExternalStore } from 'react';
import type { EditorCore } from './editor-core';

/** The editor of the surrounding provider; one editor per provider. */
export const EditorContext = createContext<EditorCore | null>(null);

/** The editor handed down by the nearest provider; fails outside one. */
export function useEditorCore(): EditorCore {
  const editor = useContext(EditorContext);
  if (!editor) throw new Error('useEditor must be used inside an EditorProvider');
  return editor;
}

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

/** A value read from a given editor, re-read on every manager notification and kept when unchanged. */
export function useEditorSelector<T>(editor: EditorCore, selector: (editor: EditorCore) => T): T {
  const previous = useRef<{ value: T } | null>(null);
  const subscribe = useCallback((listener: () => void) => subscribeToEditor(editor, listener), [editor]);
  const getSnapshot = () => {
    const next = selector(editor);
    if (previous.current && isSameSelection(previous.current.value, next)) return previous.current.value;
    previous.current = { value: next };
    return next;
  };
  return useSyncExternalStore(subscribe, getSnapshot, getSnapshot);
}

/**
 * The editor of the surrounding provider. Without a selector: the core, never re-rendering. With
 * one: the selected value, re-read on every manager notification and kept when it is the same.
 */
export function useEditor(): EditorCore;
export function useEditor<T>(selector: (editor: EditorCore) => T): T;
export function useEditor<T>(selector?: (editor: EditorCore) => T): EditorCore | T {
  const editor = useEditorCore();
  const value = useEditorSelector(editor, selector ?? ((e) => e as unknown as T));
  return selector ? value : editor;
}
