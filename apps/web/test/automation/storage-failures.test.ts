// What agents are told when the page's project store cannot serve them: a projects database that
// cannot be opened fails every list and creation with its code and reason (the desktop answers 503),
// in the editor's bridge and in the engine's fallback alike, never with an empty or stale list; a
// project stored in a format this build does not open is refused by the editor as by the fallback.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { IndexedDBAdapter } from '@/editor/storage/indexeddb-adapter';
import { PROJECTS_DB, PROJECTS_DB_VERSION, PROJECTS_STORE } from '@/editor/storage/project-list';
import { newerProfileText } from '@/editor/storage/storage-failure';
import { engineInternals } from '../engine/load-engine';
import { refuseProjectsDatabase, REFUSAL, upgradeByNewerBuild } from '../storage/broken-store';
import { installWindow, setupBridgeEditor } from './helpers';

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const fallbackBridge = () =>
  engineInternals().createIndexedDbFallbackBridge({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto }, async () => null);

describe('a projects database that cannot be opened', () => {
  it.each([
    [
      'the browser refuses to open it',
      refuseProjectsDatabase,
      'storage_unavailable',
      `项目数据库无法打开：IndexedDB database "${PROJECTS_DB}" could not be opened: UnknownError: ${REFUSAL}`,
    ],
    ['a newer build upgraded it', upgradeByNewerBuild, 'profile_from_newer_version', newerProfileText(PROJECTS_DB_VERSION)],
  ])('when %s, lists and creations fail with its code and reason', async (_, breakStore, code, message) => {
    installWindow();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const editor = setupBridgeEditor();
    await editor.project.saveCurrentProject();
    const bridge = createZentuAiBridge({ editor });
    const fallback = fallbackBridge();
    expect((await bridge.listProjects()).map((p) => p.name)).toEqual(['Test']);
    expect((await fallback.listProjects()).map((p: { name: string }) => p.name)).toEqual(['Test']);

    await breakStore();
    await expect(bridge.listProjects()).rejects.toMatchObject({ code, message });
    await expect(bridge.createProject({ name: '新的' })).rejects.toMatchObject({ code, message });
    await expect(fallback.listProjects()).rejects.toMatchObject({ code, message });
    await expect(fallback.createProject({ name: '新的' })).rejects.toMatchObject({ code, message });
    // The list the editor read before is not passed off as the answer, and the reason is kept for the page.
    expect(editor.lifecycle.getLoadError()).toBe(message);
    expect(message).not.toContain('VersionError');
  });
});

describe('a project stored in a format this build does not open', () => {
  it('is refused by the editor as the fallback refuses it: not found, with the reason', async () => {
    installWindow();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const editor = setupBridgeEditor();
    await editor.project.saveCurrentProject();
    const open = editor.project.getActive().metadata.id;
    const raw = new IndexedDBAdapter<Record<string, unknown>>(PROJECTS_DB, PROJECTS_STORE);
    await raw.set({ key: 'newer', value: { metadata: { id: 'newer', name: '新格式' }, settings: {}, scenes: [], version: 99 } });
    const reason =
      'Project newer is stored in format version 99, newer than version 31, the newest this version of the app reads: ' +
      'a newer version of the app saved it, and this one cannot open it';

    await expect(createZentuAiBridge({ editor }).openProject({ id: 'newer' })).rejects.toMatchObject({ code: 'project_not_found', message: reason });
    await expect(fallbackBridge().openProject({ id: 'newer' })).rejects.toMatchObject({ code: 'project_not_found', message: reason });
    expect(editor.project.getActive().metadata.id).toBe(open);
  });
});
