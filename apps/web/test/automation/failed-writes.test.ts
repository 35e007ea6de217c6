// Agents' writes over a store that fails under them (a full or read-only disk, a copy cut short),
// through the real storage layer: a failed call leaves the open project, its media and the store
// as they were, answers with its storage code, tells the person, and the next call after the disk
// is writable again is stored; and what agents are told when there is no project to work in.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge, type ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { startZentuAgentRuntime } from '@/editor/ai-editing/automation/runtime';
import { NO_CURRENT_PROJECT_TEXT } from '@/editor/ai-editing/automation/no-current-project';
import { STORAGE_FULL_TOAST, STORAGE_READ_ONLY_TOAST, newerProfileText } from '@/editor/storage/storage-failure';
import { PROJECTS_DB_VERSION } from '@/editor/storage/project-list';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { buildStoredEditor } from '../core/stored-editor';
import { upgradeByNewerBuild } from '../storage/broken-store';
import { injectStoreFaults, mediaWrites, projectRecords, type StoreFault } from '../storage/faulty-store';
import { fixtureProcessor, installWindow, mediaBase64, ROOMY_VOLUME, until } from './helpers';

const VIDEO = { duration: 6, width: 640, height: 360, hasAudio: true };
let faults: ReturnType<typeof injectStoreFaults>;
beforeAll(() => {
  faults = injectStoreFaults();
});
afterAll(() => faults.restore());
afterEach(() => {
  faults.heal();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

/** The profile's disk the stand-in shell reports. */
const disk = { volume: ROOMY_VOLUME };

/** The person's project with one clip of one medium, stored, and an agent's bridge over it. */
async function personsProject() {
  disk.volume = ROOMY_VOLUME;
  installWindow({ volume: () => disk.volume });
  const setup = buildStoredEditor();
  const id = await setup.lifecycle.createNewProject({ name: '我的项目' });
  const bridge = createZentuAiBridge({ editor: setup.editor, processMedia: fixtureProcessor });
  await bridge.applyProject({ media: [{ id: 'a', name: 'a.mp4', base64: mediaBase64(VIDEO) }], timeline: { main: [{ mediaId: 'a', duration: 2 }] } });
  return { ...setup, id, bridge };
}
type Setup = Awaited<ReturnType<typeof personsProject>>;

const elementIds = (scenes: ReadonlyArray<{ tracks: Parameters<typeof getTracksInDisplayOrder>[0] }>) =>
  scenes.flatMap((scene) => getTracksInDisplayOrder(scene.tracks).flatMap((t) => t.elements.map((e) => e.id))).sort();

/** Everything a failed call must leave as it was: the open project and its history, and the store. */
async function everything({ editor, storage, opfs, id }: Setup) {
  const record = await storage.loadProject({ id });
  return {
    open: editor.project.getActiveOrNull()?.metadata.id,
    media: editor.media.getAssets().map((a) => a.id),
    clips: elementIds(editor.scenes.getScenes()),
    settings: editor.project.getActive().settings,
    undoSteps: editor.command.mark().length,
    projects: (await storage.loadAllProjectsMetadata({ cards: false })).map((p) => p.name).sort(),
    storedClips: record ? elementIds(record.scenes) : null,
    mediaRecords: (await storage.loadProjectMediaAssets({ projectId: id })).assets.map((a) => a.id).sort(),
    files: [...(opfs.dirs.get(`media-files-${id}`)?.keys() ?? [])].sort(),
  };
}

const CALLS: Record<string, (bridge: ZentuAiBridge) => Promise<unknown>> = {
  createProject: (b) => b.createProject({ name: '新项目' }),
  applyProject: (b) => b.applyProject({ media: [{ id: 'b', name: 'b.mp4', base64: mediaBase64({ ...VIDEO, duration: 5 }) }], timeline: { main: [{ mediaId: 'b', start: 2, duration: 3 }] } }),
  applyBgm: (b) => b.applyBgm({ name: 'song.mp3', base64: mediaBase64({ duration: 12 }), duration: 6 }),
  importMedia: (b) => b.importMedia({ media: [{ id: 'c', name: 'c.mp4', base64: mediaBase64({ ...VIDEO, duration: 3 }) }] }),
};

const WHERE = { 'every write': () => true, 'the project record': projectRecords, 'the media writes': mediaWrites };
const CASES: Array<{ call: string; kind: StoreFault; where: keyof typeof WHERE; code: string; toast: string }> = [
  { call: 'createProject', kind: 'full', where: 'every write', code: 'storage_full', toast: STORAGE_FULL_TOAST },
  { call: 'createProject', kind: 'read-only', where: 'every write', code: 'storage_read_only', toast: STORAGE_READ_ONLY_TOAST },
  // Its media stored, its clip shown: the project's record cannot take it.
  { call: 'applyProject', kind: 'full', where: 'the project record', code: 'storage_full', toast: STORAGE_FULL_TOAST },
  { call: 'applyProject', kind: 'read-only', where: 'the media writes', code: 'storage_read_only', toast: STORAGE_READ_ONLY_TOAST },
  { call: 'applyBgm', kind: 'full', where: 'the media writes', code: 'storage_full', toast: STORAGE_FULL_TOAST },
  { call: 'applyBgm', kind: 'read-only', where: 'the project record', code: 'storage_read_only', toast: STORAGE_READ_ONLY_TOAST },
  { call: 'importMedia', kind: 'full', where: 'the media writes', code: 'storage_full', toast: STORAGE_FULL_TOAST },
];

describe('a store that fails under an agent call', () => {
  it.each(CASES)('$call failing at $where ($kind) leaves everything as it was, answers $code, and the next call is stored', async ({ call: name, kind, where, code, toast }) => {
    const setup = await personsProject();
    const before = await everything(setup);
    faults.fail(kind, WHERE[where]);
    await expect(CALLS[name](setup.bridge)).rejects.toMatchObject({ code });
    expect(faults.failures()).toBeGreaterThan(0);
    expect(await everything(setup)).toEqual(before);
    expect(setup.toast.error).toHaveBeenCalledWith(toast, undefined);

    // The disk has room again: the same call, sent again, is stored once (the connection that
    // failed is not used again).
    faults.heal();
    await CALLS[name](setup.bridge);
    const after = await everything(setup);
    if (name === 'createProject') {
      expect(after.projects).toEqual(['我的项目', '新项目']);
    } else {
      expect(after.media).toHaveLength(before.media.length + 1);
      expect(after.mediaRecords).toEqual([...after.media].sort());
      expect(after.storedClips).toEqual(after.clips);
    }
  });

  it('a write that fails without a reason is told as a full disk when the profile disk has no room left, else as unavailable', async () => {
    const setup = await personsProject();
    const before = await everything(setup);
    faults.fail('unnamed', projectRecords);
    await expect(CALLS.applyProject(setup.bridge)).rejects.toMatchObject({ code: 'storage_unavailable', message: expect.not.stringContaining('aborted') });
    disk.volume = { path: '/profile/webview', freeBytes: 4096, totalBytes: 64 * 1024 * 1024 };
    const clip = { mediaId: setup.editor.media.getAssets()[0].id, start: 4, duration: 1 };
    await expect(setup.bridge.applyTimeline({ timeline: { main: [clip] } })).rejects.toMatchObject({ code: 'storage_full' });
    expect(await everything(setup)).toEqual(before);
  });

  it('a copy the store keeps short is refused as incomplete, and nothing of the call is left', async () => {
    const setup = await personsProject();
    const before = await everything(setup);
    faults.cutShort(10);
    await expect(CALLS.importMedia(setup.bridge)).rejects.toMatchObject({ code: 'storage_unavailable', message: expect.stringContaining('只存下 10 /') });
    faults.cutShort(null);
    expect(await everything(setup)).toEqual(before);
  });

  it('a write too large for the profile disk is refused before anything is stored, naming what it needs and what is left', async () => {
    const setup = await personsProject();
    const before = await everything(setup);
    const item = mediaBase64({ ...VIDEO, pad: 'x'.repeat(3 * 1024 * 1024) });
    // The shell reports a disk with 1 MB left beyond what the storage keeps free.
    disk.volume = { path: '/profile/webview', freeBytes: 9 * 1024 * 1024, totalBytes: 64 * 1024 * 1024 };
    const refusal = setup.bridge.applyProject({ media: [{ id: 'big', name: 'big.mp4', base64: item }], timeline: { main: [{ mediaId: 'big' }] } });
    await expect(refusal).rejects.toMatchObject({ code: 'insufficient_storage', message: expect.stringMatching(/需要 3\.0 MB.*只剩 1\.0 MB/) });
    expect(setup.toast.error).toHaveBeenCalledWith('磁盘空间不足：需要 3.0 MB，只剩 1.0 MB。请清理磁盘后重试。');
    expect(await everything(setup)).toEqual(before);
  });
});

describe('a call whose project is left while its media are stored', () => {
  it('says which media are stored in which project and that no clip was placed; sent again there, it imports nothing twice', async () => {
    const setup = await personsProject();
    const { editor, lifecycle, storage, id } = setup;
    let reading!: () => void;
    const read = new Promise<void>((resolve) => (reading = resolve));
    let letGo!: () => void;
    const held = new Promise<void>((resolve) => (letGo = resolve));
    const bridge = createZentuAiBridge({
      editor,
      processMedia: async (args) => {
        reading();
        await held;
        return fixtureProcessor(args);
      },
    });
    const call = { projectId: id, media: [{ id: 'b', name: 'b.mp4', base64: mediaBase64(VIDEO) }], timeline: { main: [{ mediaId: 'b', start: 2, duration: 3 }] } };
    const answer = bridge.applyProject(call).catch((error: unknown) => error);
    await read;
    const other = await lifecycle.createNewProject({ name: '另一个项目' });
    letGo();
    const left = (await answer) as { code: string; message: string };
    const stored = (await storage.loadProjectMediaAssets({ projectId: id })).assets.find((a) => a.name === 'b.mp4');
    expect(stored).toBeDefined();
    expect(left.code).toBe('project_mismatch');
    expect(left.message).toContain(`素材 b.mp4（mediaId ${stored!.id}）已存入项目「我的项目」（id ${id}）`);
    expect(left.message).toContain('没有放置任何片段');
    expect(editor.project.getActive().metadata.id).toBe(other);
    expect(editor.media.getAssets()).toEqual([]);
    expect(elementIds((await storage.loadProject({ id }))!.scenes)).toHaveLength(1);

    await lifecycle.loadProject({ id });
    const again = await bridge.applyProject(call);
    expect(again.media.idMap).toEqual({ b: stored!.id });
    expect(editor.media.getAssets().filter((a) => a.name === 'b.mp4').map((a) => a.id)).toEqual([stored!.id]);
    expect(again.project.timeline.main.map((e) => e.mediaId)).toContain(stored!.id);
  });
});

describe('no project to work in', () => {
  it('after the person deleted the current project, calls without a project are refused with no_current_project', async () => {
    const { bridge, lifecycle, id } = await personsProject();
    await lifecycle.deleteProjects({ ids: [id] });
    expect(() => bridge.getProjectSnapshot()).toThrow(NO_CURRENT_PROJECT_TEXT);
    await expect(bridge.applyTimeline({ timeline: { main: [] } })).rejects.toMatchObject({ code: 'no_current_project', message: NO_CURRENT_PROJECT_TEXT });
    await expect(bridge.createProject({ name: '重新开始' })).resolves.toMatchObject({ name: '重新开始' });
  });

  it("on a newer build's profile no standby project is made, and projects/current answers with the profile's code", async () => {
    const win = installWindow({});
    const { editor, toast } = buildStoredEditor();
    await upgradeByNewerBuild();
    const stop = startZentuAgentRuntime({ editor, shellCheckIntervalMs: 1, prepare: async () => {}, settle: async () => {} });
    await until(() => win.__ZENTU_AI_BRIDGE_STATUS__ === 'failed');
    const front = win.zentuAI as ZentuAiBridge;
    const refusal = { code: 'profile_from_newer_version', message: newerProfileText(PROJECTS_DB_VERSION) };
    await expect(Promise.resolve().then(() => front.getCurrentProject())).rejects.toMatchObject(refusal);
    await expect(Promise.resolve().then(() => front.getCurrentProject())).rejects.toMatchObject(refusal);
    expect(editor.project.getActiveOrNull()).toBeNull();
    expect(toast.error).not.toHaveBeenCalled();
    stop();
  });
});
