import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { EditorCore } from '@/editor/core/editor-core';
import { EditorStorage } from '@/editor/storage/editor-storage';
import { StorageService } from '@/editor/storage/storage-service';
import { buildStoredEditor } from '../core/stored-editor';
import { createFakeOPFS } from '../storage/fake-opfs';
import { fixtureProcessor, installWindow, mediaBase64 } from './helpers';
import { closeSharedConnection } from '@/editor/storage/indexeddb-adapter';

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});
afterEach(() => vi.unstubAllGlobals());

function start(opfs: ReturnType<typeof createFakeOPFS>) {
  const { editor } = buildStoredEditor({ opfs, fresh: false });
  return { editor, bridge: createZentuAiBridge({ editor, processMedia: fixtureProcessor }) };
}

describe('agent edits in the page storage', () => {
  it('a created, imported and applied project is found, opened and read back by a fresh editor', async () => {
    installWindow();
    const opfs = createFakeOPFS();
    const first = start(opfs);
    const created = await first.bridge.createProject({ name: '端到端' });
    const applied = await first.bridge.applyProject({
      media: [
        { id: 'a', name: 'a.mp4', base64: mediaBase64({ duration: 6, width: 640, height: 360, hasAudio: true }) },
        { id: 'b', name: 'b.mp4', base64: mediaBase64({ duration: 4, width: 640, height: 360, hasAudio: true }) },
      ],
      timeline: { main: [{ mediaId: 'a', duration: 3 }, { mediaId: 'b', start: 3, sourceStart: 1, sourceEnd: 3 }] },
    });
    expect(applied.media.failed).toEqual([]);

    const second = start(opfs);
    const listed = await second.bridge.listProjects();
    expect(listed.map((p) => [p.id, p.name, p.durationSeconds, p.isCurrent])).toEqual([[created.id, '端到端', 5, false]]);
    await second.bridge.openProject({ id: created.id });
    const snapshot = second.bridge.getProjectSnapshot();
    // Stored media come back in key order.
    expect(snapshot.media.map((m) => [m.name, m.durationSeconds, m.source]).sort()).toEqual([
      ['a.mp4', 6, { type: 'base64' }],
      ['b.mp4', 4, { type: 'base64' }],
    ]);
    expect(snapshot.timeline.main.map((e) => [e.mediaId, e.startSeconds, e.durationSeconds, e.sourceStartSeconds])).toEqual([
      [applied.media.idMap.a, 0, 3, 0],
      [applied.media.idMap.b, 3, 2, 1],
    ]);
  });

  it('a failed open leaves the open project whole, in the editor and in storage', async () => {
    installWindow();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const opfs = createFakeOPFS();
    const first = start(opfs);
    const created = await first.bridge.createProject({ name: '留存' });
    const applied = await first.bridge.applyProject({
      media: [
        { id: 'a', name: 'a.mp4', base64: mediaBase64({ duration: 6, width: 640, height: 360, hasAudio: true }) },
        { id: 'b', name: 'b.mp4', base64: mediaBase64({ duration: 4, width: 640, height: 360, hasAudio: true }) },
      ],
      timeline: { main: [{ mediaId: 'a', duration: 3 }, { mediaId: 'b', start: 3, duration: 2 }] },
    });
    const clips = (snapshot: ReturnType<typeof first.bridge.getProjectSnapshot>) => snapshot.timeline.main.map((e) => e.mediaId);
    const expected = [applied.media.idMap.a, applied.media.idMap.b];

    await expect(first.bridge.openProject({ id: 'nope' })).rejects.toThrow('Project with id nope not found');
    expect(first.bridge.getCurrentProject().id).toBe(created.id);
    expect(clips(first.bridge.getProjectSnapshot())).toEqual(expected);
    expect(first.bridge.getProjectSnapshot().media).toHaveLength(2);

    // Reopening the same project (which flushes the open one first) still finds both clips.
    await first.bridge.openProject({ id: created.id });
    expect(clips(first.bridge.getProjectSnapshot())).toEqual(expected);
    await expect(first.bridge.createProject({ name: '另一个' })).resolves.toMatchObject({ name: '另一个' });

    const second = start(opfs);
    await second.bridge.openProject({ id: created.id });
    expect(clips(second.bridge.getProjectSnapshot())).toEqual(expected);
    expect(second.bridge.getProjectSnapshot().media).toHaveLength(2);
  });

  it('a project whose media store cannot be opened still opens, its clips reported missing and the store named', async () => {
    installWindow();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const opfs = createFakeOPFS();
    const first = start(opfs);
    const created = await first.bridge.createProject({ name: '媒体库坏了' });
    const applied = await first.bridge.applyProject({
      media: [{ id: 'a', name: 'a.mp4', base64: mediaBase64({ duration: 6, width: 640, height: 360, hasAudio: true }) }],
      timeline: { main: [{ mediaId: 'a', duration: 2 }, { mediaId: 'a', start: 2, duration: 2 }] },
    });

    // The page starts anew: it holds no open connection to the media store.
    closeSharedConnection(`video-editor-media-${created.id}`);
    const factory = globalThis.indexedDB;
    const realOpen = factory.open.bind(factory);
    vi.spyOn(factory, 'open').mockImplementation((name: string, version?: number) => {
      if (!name.startsWith('video-editor-media-')) return realOpen(name, version);
      const request = { error: new DOMException('Unable to establish IDB database file', 'UnknownError') } as unknown as IDBOpenDBRequest;
      setTimeout(() => request.onerror?.(new Event('error')), 0);
      return request;
    });
    const { editor } = buildStoredEditor({ opfs, fresh: false });
    const second = { editor, bridge: createZentuAiBridge({ editor, processMedia: fixtureProcessor }) };
    await expect(second.bridge.openProject({ id: created.id })).resolves.toMatchObject({ id: created.id });
    const snapshot = second.bridge.getProjectSnapshot();
    expect(snapshot.timeline.main.map((e) => e.mediaId)).toEqual([applied.media.idMap.a, applied.media.idMap.a]);
    expect(snapshot.media).toEqual([]);
    expect((await second.bridge.validateProject()).missingMedia).toEqual([applied.media.idMap.a]);
    const toast = editor.services.toast.error as ReturnType<typeof vi.fn>;
    expect(toast.mock.calls.at(-1)?.[1]?.description).toBe(
      `IndexedDB database "video-editor-media-${created.id}" could not be opened: UnknownError: Unable to establish IDB database file`,
    );
  });
});
