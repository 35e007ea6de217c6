// What a refused or failed copy stored never stays: it is removed at once, tried again, and what
// the disk would not let go then is gone after the next start, as are the bytes of a copy the page
// ended in the middle of; never a medium a live project holds or names, nor one this page uses.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorStorage } from '@/editor/storage/editor-storage';
import type { LeftoverNotes, LeftoverNoteStore } from '@/editor/storage/media-leftovers';
import { StorageService } from '@/editor/storage/storage-service';
import { buildNewProject } from '@/model/project/scenes';
import type { MediaAsset } from '@/model/timeline/types';
import { createFakeOPFS } from './fake-opfs';
import { injectStoreFaults } from './faulty-store';

afterEach(() => vi.restoreAllMocks());

/** The notes a start reads, kept as localStorage keeps them: across pages of one profile. */
function memoryNotes(): LeftoverNoteStore & { state: LeftoverNotes } {
  const store = {
    state: {} as LeftoverNotes,
    read: () => structuredClone(store.state),
    write: (notes: LeftoverNotes) => {
      store.state = structuredClone(notes);
    },
  };
  return store;
}

/** One profile's stores; `page()` is one page over them (files stored by reference, as in the desktop window). */
function profile() {
  globalThis.indexedDB = new IDBFactory();
  const opfs = createFakeOPFS();
  const notes = memoryNotes();
  const page = () => {
    const storage = new StorageService({ getOPFSRoot: async () => opfs.root, createObjectUrl: () => 'blob:x', storeFilesByReference: () => true, migrationDisplayMs: 0 });
    return { storage, editorStorage: new EditorStorage(storage, { leftoverNotes: notes, removalRetryDelaysMs: [0, 0] }) };
  };
  return { notes, page };
}

const medium = (id: string, bytes = 'x'.repeat(64)): MediaAsset =>
  ({ id, name: `${id}.wav`, type: 'audio', duration: 2, file: new File([bytes], `${id}.wav`, { type: 'audio/wav' }) }) as MediaAsset;

/** A stored project whose main track holds a clip of `named` (when given). */
async function storedProject(storage: StorageService, named?: string): Promise<string> {
  const project = buildNewProject({ name: 'P' });
  const [scene] = project.scenes;
  const tracks = named
    ? { ...scene.tracks, main: { ...scene.tracks.main, elements: [{ id: 'e', type: 'video', mediaId: named, startTime: 0, duration: 1, trimStart: 0, trimEnd: 0 }] } }
    : scene.tracks;
  await storage.saveProject({ project: { ...project, scenes: [{ ...scene, tracks } as typeof scene] } });
  return project.metadata.id;
}

const held = async (storage: StorageService, projectId: string) => ({
  records: (await storage.mediaRecordIds({ projectId })).sort(),
  files: (await storage.mediaFiles(projectId).list()).sort(),
});

describe('what a refused or failed copy stored', () => {
  it('is removed at once when the disk lets it go, a failed try tried again', async () => {
    const { notes, page } = profile();
    const { storage, editorStorage } = page();
    const projectId = await storedProject(storage);
    await editorStorage.stageMediaAsset({ projectId, asset: medium('refused') });
    const deleteFile = vi.spyOn(storage, 'deleteMediaFile').mockRejectedValueOnce(new Error('database is locked'));
    await editorStorage.discardStagedMedia({ projectId, id: 'refused' });
    expect(deleteFile).toHaveBeenCalledTimes(2);
    expect(await held(storage, projectId)).toEqual({ records: [], files: [] });
    expect(notes.state).toEqual({});
  });

  it('goes at the next start when the disk would not let it go, and no load shows it meanwhile', async () => {
    const { notes, page } = profile();
    const first = page();
    const projectId = await storedProject(first.storage);
    await first.editorStorage.saveMediaAsset({ projectId, asset: medium('kept') });
    await first.editorStorage.stageMediaAsset({ projectId, asset: medium('refused') });
    // The disk is full: the removal of the refused copy fails as every write does.
    const faults = injectStoreFaults();
    try {
      faults.fail('full', ({ database }) => database !== 'video-editor-projects');
      vi.spyOn(console, 'error').mockImplementation(() => {});
      await expect(first.editorStorage.discardStagedMedia({ projectId, id: 'refused' })).rejects.toThrow();
    } finally {
      faults.restore();
    }
    expect(await held(first.storage, projectId)).toEqual({ records: ['kept', 'refused'], files: ['kept', 'refused'] });
    // Until it goes, a load of the project leaves it out.
    expect([...first.editorStorage.stagedMedia({ projectId })]).toEqual(['refused']);

    const next = page();
    await next.editorStorage.sweepLeftovers();
    expect(await held(next.storage, projectId)).toEqual({ records: ['kept'], files: ['kept'] });
    expect(notes.state).toEqual({});
  });

  it('a copy the page ended in the middle of leaves no bytes after the next start; what a project holds or names stays', async () => {
    const { notes, page } = profile();
    const first = page();
    const projectId = await storedProject(first.storage, 'named');
    const gone = await storedProject(first.storage);
    await first.editorStorage.saveMediaAsset({ projectId, asset: medium('kept') });
    // Bytes whose record never came: stored ahead of a call's medium, and a clip's medium whose record went.
    await first.editorStorage.storeMediaFile({ projectId, id: 'ahead', file: medium('ahead').file! });
    await first.storage.mediaFiles(projectId).set({ key: 'named', value: medium('named').file! });
    await first.editorStorage.storeMediaFile({ projectId: gone, id: 'ahead', file: medium('ahead').file! });
    await first.storage.deleteProject({ id: gone });
    expect(Object.keys(notes.state).sort()).toEqual([projectId, gone].sort());

    // The page ends here. The next one removes the bytes no record claims, but those the project's clips name.
    const next = page();
    await next.editorStorage.sweepLeftovers();
    expect(await held(next.storage, projectId)).toEqual({ records: ['kept'], files: ['kept', 'named'] });
    expect(notes.state).toEqual({});
  });

  it('nothing of a project this page is storing media into is swept: it is looked at by a later start', async () => {
    const { notes, page } = profile();
    const first = page();
    const projectId = await storedProject(first.storage);
    await first.editorStorage.storeMediaFile({ projectId, id: 'left', file: medium('left').file! });

    const second = page();
    // A call of this page has stored bytes ahead of its medium, not yet recorded.
    await second.editorStorage.storeMediaFile({ projectId, id: 'coming', file: medium('coming').file! });
    await second.editorStorage.sweepLeftovers();
    expect((await held(second.storage, projectId)).files).toEqual(['coming', 'left']);
    // The call stores its medium whole; the earlier page's note stays for the next start.
    await second.editorStorage.stageMediaAsset({ projectId, asset: medium('coming') });
    expect(notes.state).toEqual({ [projectId]: { copying: true } });

    const third = page();
    await third.editorStorage.sweepLeftovers();
    expect(await held(third.storage, projectId)).toEqual({ records: ['coming'], files: ['coming'] });
    expect(notes.state).toEqual({});
  });
});
