// The page's one editor, loaded with its core's code in a chunk of its own, so that a page that
// starts without it (the projects page) publishes the agent bridge before that code has loaded.
// Every caller shares the one load; a failed load is tried again by the next caller.
import type { EditorCore } from '@/editor/core/editor-core';
import { storageService } from '@/editor/storage/storage-service';

let loading: Promise<EditorCore> | null = null;
let loaded: EditorCore | null = null;
const listeners = new Set<() => void>();

function setLoaded(editor: EditorCore): EditorCore {
  if (loaded !== editor) {
    loaded = editor;
    for (const listener of [...listeners]) listener();
  }
  return editor;
}

export function loadPageEditor(): Promise<EditorCore> {
  // The core's code is asked for once the saved projects have been read (or have failed to be):
  // its evaluation then no longer holds up that first read, which the agent bridge's first
  // listProjects and the projects page both wait for.
  return (loading ??= storageService
    .loadAllProjectsMetadata()
    .then(
      () => undefined,
      () => undefined,
    )
    .then(() => import('./page-editor'))
    .then(
      (module) => setLoaded(module.getPageEditor()),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    ));
}

/** The page's editor when it has loaded already (by this load or by a page that imports it), else null. */
export function loadedPageEditor(): EditorCore | null {
  return loaded;
}

/** Calls `listener` whenever the page's editor has loaded; returns the unsubscribe function. */
export function subscribeToPageEditor(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Called by the page's editor module when it builds the editor. */
export function notePageEditor(editor: EditorCore): void {
  setLoaded(editor);
}
