// After a write fails, the store takes the next one once the disk does again, without a restart: a
// storage process may keep a database whose write failed in its failed state while any connection
// to it stays open, and the document holds several (the storage service's, the early bridge's list
// kept for the document's life, the engine's fallback bridge's). Each lets go and opens anew.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { StorageService } from '@/editor/storage/storage-service';
import { buildNewProject } from '@/model/project/scenes';
// @ts-expect-error plain script without type declarations
import { bundleEarlyBridge } from '../../scripts/early-bridge-bundle.mjs';
import { installWindow, type FakeWindow } from '../automation/helpers';
import { engineInternals } from '../engine/load-engine';
import { createFakeOPFS } from './fake-opfs';
import { injectStoreFaults, projectRecords } from './faulty-store';

let script: string;
let faults: ReturnType<typeof injectStoreFaults>;
beforeAll(async () => {
  script = await bundleEarlyBridge();
  faults = injectStoreFaults();
}, 120_000);
afterAll(() => faults.restore());
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  faults.heal();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** A desktop document: the early bridge's script run at its start, its list connection open, and the page's storage. */
async function documentWithEarlyBridge() {
  const win = installWindow({});
  Object.assign(win, { indexedDB: globalThis.indexedDB, crypto: globalThis.crypto });
  new Function(script)();
  const storage = new StorageService({ getOPFSRoot: async () => createFakeOPFS().root, createObjectUrl: () => 'blob:x', migrationDisplayMs: 0 });
  await storage.saveProject({ project: buildNewProject({ name: '第一个' }) });
  const early = win.zentuAI as ZentuAiBridge;
  // The early bridge has read the list on its own connection, which it keeps.
  expect((await early.listProjects()).map((p) => p.name)).toEqual(['第一个']);
  return { win, storage, early };
}

const names = async (early: ZentuAiBridge) => (await early.listProjects()).map((p) => p.name).sort();

describe('a store that failed a write', () => {
  it("takes the storage service's next write once writable again, with the early bridge's connection let go and opened anew", async () => {
    const { storage, early } = await documentWithEarlyBridge();
    faults.fail('read-only', projectRecords, 'database');
    await expect(storage.saveProject({ project: buildNewProject({ name: '只读时' }) })).rejects.toMatchObject({ code: 'storage_read_only' });

    faults.heal();
    await storage.saveProject({ project: buildNewProject({ name: '恢复后' }) });
    expect((await storage.loadAllProjectsMetadata({ cards: false })).map((p) => p.name).sort()).toEqual(['恢复后', '第一个']);
    expect(await names(early)).toEqual(['恢复后', '第一个']);
  });

  it("takes the engine fallback's next write once writable again, and the page's connections let go of the database too", async () => {
    const { win, storage, early } = await documentWithEarlyBridge();
    const fallback = engineInternals().createIndexedDbFallbackBridge(win as FakeWindow, async () => null);
    faults.fail('full', projectRecords, 'database');
    await expect(fallback.createProject({ name: '满盘时' })).rejects.toMatchObject({ code: 'storage_full' });

    faults.heal();
    await expect(fallback.createProject({ name: '引擎写入' })).resolves.toMatchObject({ name: '引擎写入' });
    await storage.saveProject({ project: buildNewProject({ name: '页面写入' }) });
    expect(await names(early)).toEqual(['引擎写入', '第一个', '页面写入']);
  });
});
