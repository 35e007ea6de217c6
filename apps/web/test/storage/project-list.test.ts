import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it } from 'vitest';
import { buildNewProject } from '@/model/project/scenes';
import { CURRENT_PROJECT_VERSION as MIGRATION_TARGET, migrations } from '@/editor/storage/migrations/runner';
import { CURRENT_PROJECT_VERSION } from '@/model/project/types';
import { openProjectList } from '@/editor/storage/project-list';
import { StorageService } from '@/editor/storage/storage-service';

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

describe('the projects list read at the start of a document', () => {
  it('answers a list asked before its open made the database with the empty list, and reads the store after', async () => {
    const early = openProjectList();
    expect(await early.list()).toEqual([]);
    const storage = new StorageService();
    await storage.saveProject({ project: buildNewProject({ name: '之后' }) });
    expect((await early.list())?.map((p) => p.name)).toEqual(['之后']);
    early.close();
  });

  it('lists an existing store as the storage service does; null while a stored record needs its migration', async () => {
    const storage = new StorageService({ migrationDisplayMs: 0 });
    const built = buildNewProject({ name: 'older' });
    const older = { ...built, metadata: { ...built.metadata, updatedAt: new Date('2026-01-01T00:00:00Z') } };
    await storage.saveProject({ project: older });
    await storage.saveProject({ project: buildNewProject({ name: 'newer' }) });

    const early = openProjectList();
    const listed = await early.list();
    expect(listed?.map((p) => p.name)).toEqual(['newer', 'older']);
    expect(listed).toEqual(await storage.loadAllProjectsMetadata());

    // A record in an older format: only the migration run may list it. One the run cannot take
    // is listed as the editor lists it, once the run has said so.
    await storage.projects.set({ key: 'old', value: { version: 3, metadata: { id: 'old', name: 'old' }, scenes: [] } });
    expect(await early.list()).toBeNull();
    await storage.projects.set({ key: 'old', value: { version: '3', metadata: { id: 'old', name: 'old' }, settings: {}, scenes: [{ id: 's' }] } });
    expect(await early.list()).toBeNull();
    const after = await new StorageService({ migrationDisplayMs: 0 }).loadAllProjectsMetadata();
    expect(after.map((p) => p.name)).toEqual(['newer', 'older', 'old']);
    expect(await early.list()).toEqual(after);
    early.close();
  });

  it('checks for migration against the format the migrations end at', () => {
    expect(MIGRATION_TARGET).toBe(CURRENT_PROJECT_VERSION);
    expect(Math.max(...migrations.map((step) => step.to))).toBe(CURRENT_PROJECT_VERSION);
  });
});
