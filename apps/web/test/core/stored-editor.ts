// An editor over the page's real storage layer (IndexedDB through fake-indexeddb, a fake
// origin-private file system), with its project services attached as the page attaches them.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, vi } from 'vitest';
import { EditorCore } from '@/editor/core/editor-core';
import type { EditorServices } from '@/editor/core/services';
import { attachProjectServices, type FrameRenderer } from '@/editor/lifecycle';
import { EditorStorage } from '@/editor/storage/editor-storage';
import { StorageService } from '@/editor/storage/storage-service';
import { createFakeOPFS } from '../storage/fake-opfs';
import { until } from '../wait';
import { registerTestDefinitions } from './fixtures';

export type StoredEditorSetup = ReturnType<typeof buildStoredEditor>;

// The storage layer opens the page's one IndexedDB factory, the global one, at each use; each
// build below puts a fresh one there. An editor a test leaves with changes to store would write
// them, after its save's quiet period, into whichever test's database is there by then: after each
// test its editors store nothing more, and a save already under way is waited for.
const built = new Set<EditorCore>();
afterEach(async () => {
  const editors = [...built];
  built.clear();
  for (const editor of editors) {
    editor.save.pause();
    editor.save.stop();
    editor.save.discardPending();
  }
  await until(() => editors.every((editor) => !editor.save.getIsDirty()), "the test's editors ending their saves");
});

/** A fresh database and file system; pass `opfs` to reopen the same stores with a new editor. */
export function buildStoredEditor(
  options: { opfs?: ReturnType<typeof createFakeOPFS>; fresh?: boolean; services?: Partial<EditorServices>; renderer?: FrameRenderer | null } = {},
) {
  if (options.fresh !== false) globalThis.indexedDB = new IDBFactory();
  const opfs = options.opfs ?? createFakeOPFS();
  let n = 0;
  const storage = new StorageService({ getOPFSRoot: async () => opfs.root, createObjectUrl: () => `blob:test/${++n}`, migrationDisplayMs: 0 });
  const editorStorage = new EditorStorage(storage);
  const toast = { error: vi.fn() };
  const editor = new EditorCore({ services: { registerDefaults: registerTestDefinitions, storage: editorStorage, toast, ...options.services } });
  const project = attachProjectServices(editor, { storage, editorStorage, frameRenderer: options.renderer ?? null });
  built.add(editor);
  return { editor, storage, editorStorage, opfs, toast, lifecycle: project.lifecycle, media: project.mediaLibrary, renderer: project.rendererActions };
}
