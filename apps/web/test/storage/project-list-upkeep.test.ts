// The projects' list beside their records: the page's writes keep it and the card pictures agreeing
// with the records, an existing store gets it once without losing anything, a store an outside
// writer changed is mended at the next list, and a list or a projectId check reads no record.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { checkCallProject } from '@/editor/ai-editing/automation/call-scheduler';
import { PROJECT_CARDS_STORE, PROJECT_LIST_STORE, PROJECTS_DB, PROJECTS_DB_VERSION, PROJECTS_STORE } from '@/editor/storage/project-list';
import { listEntryOf } from '@/editor/storage/project-list-entry';
import { MALFORMED_PROJECT_WARNING } from '@/editor/storage/records';
import { StorageService } from '@/editor/storage/storage-service';
import { buildNewProject } from '@/model/project/scenes';
import { buildElementFromMedia } from '@/model/timeline/builders';
import type { EditorCore } from '@/editor/core/editor-core';
import { engineInternals } from '../engine/load-engine';
import { buildStoredEditor } from '../core/stored-editor';
import { installWindow } from '../automation/helpers';

const S = 120000;
type Json = Record<string, any>;

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** The three stores as they are now, read as an outside reader does. */
async function storedState(): Promise<{ records: Map<string, Json>; entries: Map<string, Json>; cards: Map<string, Json> }> {
  const db = await request(indexedDB.open(PROJECTS_DB));
  const tx = db.transaction([PROJECTS_STORE, PROJECT_LIST_STORE, PROJECT_CARDS_STORE]);
  const all = async (store: string) => new Map(((await request(tx.objectStore(store).getAll())) as Json[]).map((v) => [String(v.id), v]));
  const state = { records: await all(PROJECTS_STORE), entries: await all(PROJECT_LIST_STORE), cards: await all(PROJECT_CARDS_STORE) };
  db.close();
  return state;
}

/** Every record has the entry its content makes and its card picture beside it; nothing else is listed. */
async function expectListAgrees(): Promise<Map<string, Json>> {
  const { records, entries, cards } = await storedState();
  expect([...entries.keys()].sort()).toEqual([...records.keys()].sort());
  expect([...cards.keys()].sort()).toEqual([...records].filter(([, r]) => typeof r.metadata?.thumbnail === 'string').map(([k]) => k).sort());
  for (const [key, record] of records) {
    const { refused: _refused, ...entry } = entries.get(key)!;
    expect(entry).toEqual(listEntryOf(key, record));
    if (cards.has(key)) expect(cards.get(key)!.thumbnail).toBe(record.metadata.thumbnail);
  }
  return entries;
}

const listedNames = (entries: Map<string, Json>) => [...entries.values()].map((e) => e.metadata?.name).sort();

function addClip(editor: EditorCore, seconds: number): void {
  const element = buildElementFromMedia({ mediaId: 'm', mediaType: 'video', name: 'clip', duration: seconds * S, startTime: 0 } as never);
  editor.timeline.insertElement({ element, placement: { mode: 'auto', trackType: 'video' } });
}

/** Runs `work` and answers the stores whose values (not keys alone) any IndexedDB read during it touched. */
async function storesRead(work: () => Promise<unknown>): Promise<Set<string>> {
  const touched = new Set<string>();
  for (const method of ['get', 'getAll', 'openCursor'] as const) {
    const original = IDBObjectStore.prototype[method] as (...args: unknown[]) => IDBRequest;
    vi.spyOn(IDBObjectStore.prototype, method).mockImplementation(function (this: IDBObjectStore, ...args: unknown[]) {
      touched.add(this.name);
      return original.apply(this, args);
    } as never);
  }
  try {
    await work();
  } finally {
    vi.restoreAllMocks();
  }
  return touched;
}

describe('the projects list beside the records', () => {
  it('stays in step with every write of the page: create, save, card picture, rename, duplicate, delete', async () => {
    const { editor, lifecycle } = buildStoredEditor();
    const a = await lifecycle.createNewProject({ name: 'A' });
    expect(listedNames(await expectListAgrees())).toEqual(['A']);

    addClip(editor, 3);
    await lifecycle.saveCurrentProject();
    lifecycle.updateThumbnail({ thumbnail: 'data:image/png;base64,AAAA' });
    await lifecycle.saveCurrentProject();
    let entries = await expectListAgrees();
    expect(entries.get(a)).toMatchObject({ metadata: { name: 'A', duration: 3 * S }, version: 31, format: 31 });

    // Renamed while open, then while another project is open.
    await lifecycle.renameProject({ id: a, name: 'A 改' });
    const b = await lifecycle.createNewProject({ name: 'B' });
    await lifecycle.renameProject({ id: a, name: 'A 再改' });
    expect(listedNames(await expectListAgrees())).toEqual(['A 再改', 'B']);

    const [copy] = await lifecycle.duplicateProjects({ ids: [a] });
    entries = await expectListAgrees();
    expect(entries.get(copy)?.metadata.name).toBe('(1) A 再改');
    expect(entries.get(copy)?.card).toBe(entries.get(a)?.card);

    await lifecycle.deleteProjects({ ids: [a, b] });
    expect(listedNames(await expectListAgrees())).toEqual(['(1) A 再改']);
    await lifecycle.loadAllProjects();
    expect(lifecycle.getSavedProjects().map((p) => [p.name, p.duration, p.thumbnail])).toEqual([['(1) A 再改', 3 * S, 'data:image/png;base64,AAAA']]);
  });

  it('is built once for a store of the first database version, which loses nothing', async () => {
    globalThis.indexedDB = new IDBFactory();
    const current = buildNewProject({ name: 'current' });
    const pictured = { ...current.metadata, id: 'pictured', name: 'pictured', thumbnail: 'data:image/png;base64,CARD', duration: 5 * S };
    const element = { id: 'e', type: 'video', mediaId: 'm', startTime: 0, duration: 4 * S, trimStart: 0, trimEnd: 0 };
    const tracks = { ...current.scenes[0].tracks, main: { ...current.scenes[0].tracks.main, elements: [element] } };
    const records: Json[] = [
      { ...current, id: 'pictured', metadata: { ...pictured, createdAt: '2026-01-02T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z' } },
      {
        ...current,
        id: 'unmeasured',
        metadata: { id: 'unmeasured', name: 'unmeasured', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' },
        scenes: [{ ...current.scenes[0], tracks, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }],
      },
      { id: 'broken', name: 'no metadata', version: 31 },
    ]
      .map((record) => JSON.parse(JSON.stringify(record)))
      .sort((x, y) => x.id.localeCompare(y.id));
    const v1 = indexedDB.open(PROJECTS_DB, 1);
    v1.onupgradeneeded = () => {
      const store = v1.result.createObjectStore(PROJECTS_STORE, { keyPath: 'id' });
      for (const record of records) store.put(record);
    };
    (await request(v1)).close();

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const listed = await new StorageService({ migrationDisplayMs: 0 }).loadAllProjectsMetadata();
    expect(listed.map((m) => [m.id, m.name, m.duration, m.thumbnail ?? null])).toEqual([
      ['pictured', 'pictured', 5 * S, 'data:image/png;base64,CARD'],
      ['unmeasured', 'unmeasured', 4 * S, null],
    ]);
    expect(warn).toHaveBeenCalledWith(MALFORMED_PROJECT_WARNING, 'broken');

    const db = await request(indexedDB.open(PROJECTS_DB));
    expect(db.version).toBe(PROJECTS_DB_VERSION);
    db.close();
    const { records: after } = await storedState();
    expect([...after.values()]).toEqual(records);
    await expectListAgrees();
  });

  it('is mended at the next list where an outside writer put or deleted records without it', async () => {
    const { storage } = buildStoredEditor();
    const kept = buildNewProject({ name: 'kept' });
    const gone = buildNewProject({ name: 'gone' });
    await storage.saveProject({ project: kept });
    await storage.saveProject({ project: gone });
    const base = (await storage.projects.get(kept.metadata.id)) as Json;
    const outside = { ...base, id: 'outside', metadata: { ...base.metadata, id: 'outside', name: 'outside' } };
    const db = await request(indexedDB.open(PROJECTS_DB));
    const tx = db.transaction(PROJECTS_STORE, 'readwrite');
    tx.objectStore(PROJECTS_STORE).put(outside);
    tx.objectStore(PROJECTS_STORE).delete(gone.metadata.id);
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();

    expect((await storage.loadAllProjectsMetadata()).map((m) => m.name).sort()).toEqual(['kept', 'outside']);
    expect(listedNames(await expectListAgrees())).toEqual(['kept', 'outside']);
  });

  it('a list and a refused projectId read no record, through the editor bridge and the engine fallback alike', async () => {
    installWindow();
    const { editor, storage } = buildStoredEditor();
    for (const name of ['a', 'b', 'c']) await storage.saveProject({ project: buildNewProject({ name }) });
    const bridge = createZentuAiBridge({ editor });
    await bridge.createProject({ name: 'open' });
    const fallback = engineInternals().createIndexedDbFallbackBridge({ indexedDB: globalThis.indexedDB }, async () => null);
    await fallback.listProjects();

    for (const backend of [bridge, fallback]) {
      const read = await storesRead(async () => {
        expect(await backend.listProjects()).toHaveLength(4);
        await expect(checkCallProject(backend, 'getProjectSnapshot', { projectId: 'nope' })).rejects.toMatchObject({ code: 'project_not_found' });
      });
      expect(read.has(PROJECTS_STORE)).toBe(false);
      expect(read.has(PROJECT_LIST_STORE)).toBe(true);
    }
  });

  it('opens no database of a project whose media are not used, and leaves none of a deleted one', async () => {
    const { lifecycle, storage, opfs } = buildStoredEditor();
    const databases = async () => (await indexedDB.databases()).map((d) => d.name!).filter((name) => name !== PROJECTS_DB);
    const a = await lifecycle.createNewProject({ name: 'A' });
    const b = await lifecycle.createNewProject({ name: 'B' });
    await lifecycle.createNewProject({ name: 'C' });
    await lifecycle.duplicateProjects({ ids: [a] });
    await lifecycle.loadAllProjects();
    // Left, duplicated and listed, A and B never had media: nothing was opened (nor made) for them.
    expect(await databases()).toEqual([]);

    await lifecycle.loadProject({ id: b });
    await storage.saveMediaAsset({ projectId: b, mediaAsset: { id: 'm1', name: 'a.png', type: 'image', file: new File(['png'], 'a.png', { type: 'image/png' }) } });
    const [copy] = await lifecycle.duplicateProjects({ ids: [b] });
    expect((await storage.loadAllMediaAssets({ projectId: copy })).map((m) => m.id)).toEqual(['m1']);
    const used = await databases();
    expect(used).toEqual(expect.arrayContaining([`video-editor-media-${b}`, `video-editor-media-${copy}`]));
    expect(used.filter((name) => !name.includes(b) && !name.includes(copy))).toEqual([]);
    expect(opfs.dirs.has(`media-files-${b}`)).toBe(true);

    // Deleting the open project and its copy deletes their databases and files too.
    await lifecycle.deleteProjects({ ids: [b, copy] });
    expect(await databases()).toEqual([]);
    expect([...opfs.dirs.keys()]).toEqual([]);
  });
});
