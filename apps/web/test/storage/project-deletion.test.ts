// Deleting a project never leaves half of it: the record goes first, so a list never shows a
// project whose media went; what its deletion could not remove, and what older builds left for
// deleted projects, goes at a later start.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { OPEN_LIMIT_MS } from '@/editor/storage/database-open';
import { IndexedDBAdapter } from '@/editor/storage/indexeddb-adapter';
import { filesFallbackDbName, MEDIA_STORE, mediaDbName, mediaFilesDirectory, PROJECTS_DB } from '@/editor/storage/project-list';
import type { StorageService } from '@/editor/storage/storage-service';
import { buildNewProject } from '@/model/project/scenes';
import { until } from '../wait';
import { refuseProjectsDatabase, REFUSAL } from './broken-store';
import { setupLifecycle } from './lifecycle-fixture';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function seedWithMedia(storage: StorageService, name: string): Promise<string> {
  const project = buildNewProject({ name });
  const id = project.metadata.id;
  await storage.saveProject({ project });
  await storage.saveMediaAsset({ projectId: id, mediaAsset: { id: 'm', name: 'a.png', type: 'image', file: new File(['png'], 'a.png', { type: 'image/png' }) } });
  return id;
}

/** A connection of another document (one the web view keeps for a page that was left) that does not let go when asked to. */
function holdDatabase(name: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(name);
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
}

const databaseNames = async () => (await indexedDB.databases()).map((d) => d.name).sort();

describe('deleting projects', () => {
  it('a media database held past the time limit leaves no listed project; the browser deletes it once let go', async () => {
    const { lifecycle, storage, opfs } = setupLifecycle();
    const id = await seedWithMedia(storage, 'gone');
    await seedWithMedia(storage, 'kept');
    await lifecycle.loadAllProjects();
    const holder = await holdDatabase(mediaDbName(id));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });

    const deleting = lifecycle.deleteProjects({ ids: [id] });
    await until(() => !lifecycle.getSavedProjects().some((p) => p.id === id), 'the deleted project leaving the list');
    // While its media database is still there, no read of the store lists the project.
    expect((await storage.loadAllProjectsMetadata()).map((p) => p.name)).toEqual(['kept']);
    expect(await databaseNames()).toContain(mediaDbName(id));
    await vi.advanceTimersByTimeAsync(OPEN_LIMIT_MS);
    await deleting;
    expect(errors).toHaveBeenCalledWith('Failed to remove the media of deleted project (left for a later start):', id, expect.any(Error));
    expect(lifecycle.getSavedProjects().map((p) => p.name)).toEqual(['kept']);
    // The files folder went beside the held database.
    expect(opfs.dirs.has(mediaFilesDirectory(id))).toBe(false);

    vi.useRealTimers();
    holder.close();
    await vi.waitFor(async () => expect(await databaseNames()).not.toContain(mediaDbName(id)));
    await lifecycle.loadAllProjects();
    expect(lifecycle.getSavedProjects().map((p) => p.name)).toEqual(['kept']);
  });

  it('a record that cannot be deleted keeps its project listed whole, and says so', async () => {
    const { lifecycle, storage, toast } = setupLifecycle();
    const id = await seedWithMedia(storage, 'stays');
    await lifecycle.loadAllProjects();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await refuseProjectsDatabase();
    await lifecycle.deleteProjects({ ids: [id] });
    expect(toast.error).toHaveBeenCalledWith('删除项目失败', {
      description: `项目数据库无法打开：IndexedDB database "${PROJECTS_DB}" could not be opened: UnknownError: ${REFUSAL}`,
    });
    expect(lifecycle.getSavedProjects().map((p) => p.id)).toEqual([id]);
    expect(await storage.loadAllMediaAssets({ projectId: id })).toHaveLength(1);
  });

  it('the next start sweeps what deleted projects left, what older builds left included, and nothing of a stored project', async () => {
    const { lifecycle, storage, opfs } = setupLifecycle();
    const kept = await seedWithMedia(storage, 'kept');
    // What an older build left for a project it deleted: its emptied media database, its files'
    // fallback database and its files folder.
    await new IndexedDBAdapter(mediaDbName('old'), MEDIA_STORE).clear();
    await new IndexedDBAdapter(filesFallbackDbName(mediaFilesDirectory('old')), 'files').clear();
    await opfs.root.getDirectoryHandle(mediaFilesDirectory('old'), { create: true });

    await lifecycle.loadAllProjects();
    expect(await storage.sweepLeftovers()).toEqual(['old']);
    expect(await databaseNames()).toEqual([PROJECTS_DB, mediaDbName(kept)].sort());
    expect([...opfs.dirs.keys()]).toEqual([mediaFilesDirectory(kept)]);
    expect((await storage.loadAllMediaAssets({ projectId: kept })).map((a) => a.id)).toEqual(['m']);
  });
});
