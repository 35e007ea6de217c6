// A project lifecycle over fresh in-memory storage (fake IndexedDB and origin-private file system),
// with its editor's toasts recorded.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { vi } from 'vitest';
import { EditorCore } from '@/editor/core/editor-core';
import { MediaLibrary } from '@/editor/lifecycle/media-library';
import { ProjectLifecycle } from '@/editor/lifecycle/project-lifecycle';
import { RendererActions, type FrameRenderer } from '@/editor/lifecycle/renderer-actions';
import { EditorStorage } from '@/editor/storage/editor-storage';
import { StorageService } from '@/editor/storage/storage-service';
import { registerTestDefinitions } from '../core/fixtures';
import { createFakeOPFS } from './fake-opfs';

export function setupLifecycle({ renderer = null as FrameRenderer | null } = {}) {
  globalThis.indexedDB = new IDBFactory();
  const opfs = createFakeOPFS();
  const storage = new StorageService({ getOPFSRoot: async () => opfs.root, createObjectUrl: () => 'blob:x', migrationDisplayMs: 0 });
  const editorStorage = new EditorStorage(storage);
  const toast = { error: vi.fn() };
  const editor = new EditorCore({ services: { registerDefaults: registerTestDefinitions, storage: editorStorage, toast } });
  editor.save.stop();
  const media = new MediaLibrary(editor, storage);
  const actions = new RendererActions(editor, renderer, {}, 5);
  const lifecycle = new ProjectLifecycle(editor, storage, editorStorage, media, actions);
  return { editor, storage, editorStorage, media, lifecycle, toast, opfs, actions };
}
