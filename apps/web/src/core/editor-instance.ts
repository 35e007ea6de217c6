import type { EditorCore } from './editor-core';

let resolve: (() => EditorCore) | null = null;

/** Lets commands reach the core without importing it (the core's managers import the commands). */
export function setEditorResolver(resolver: () => EditorCore): void {
  resolve = resolver;
}

export function getEditor(): EditorCore {
  if (!resolve) throw new Error('Editor core is not loaded');
  return resolve();
}
