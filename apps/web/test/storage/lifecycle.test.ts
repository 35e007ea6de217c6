import { beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_FULL_TOAST } from '@/editor/storage/storage-failure';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildNewProject } from '@/model/project/scenes';
import type { TProject } from '@/model/project/types';
import type { ProjectLifecycle } from '@/editor/lifecycle/project-lifecycle';
import { snapshotFileName, type FrameRenderer } from '@/editor/lifecycle/renderer-actions';
import { OPEN_THUMBNAIL_DELAY_MS } from '@/editor/lifecycle/card-picture';
import { IndexedDBAdapter } from '@/editor/storage/indexeddb-adapter';
import type { StorageService } from '@/editor/storage/storage-service';
import { RootNode } from '@/render/rendering/scene';
import { buildElementFromMedia } from '@/model/timeline/builders';
import { setupLifecycle as setup } from './lifecycle-fixture';

const S = 120000;

async function seed(storage: StorageService, name: string): Promise<string> {
  const project = buildNewProject({ name });
  await storage.saveProject({ project });
  return project.metadata.id;
}

function addClip(editor: EditorCore, mediaId: string, seconds = 2): void {
  const element = buildElementFromMedia({ mediaId, mediaType: 'video', name: 'clip', duration: seconds * S, startTime: 0 } as never);
  editor.timeline.insertElement({ element, placement: { mode: 'auto', trackType: 'video' } });
}

beforeEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('project lifecycle', () => {
  it('creates, lists, opens and fails clearly on a missing project', async () => {
    const { lifecycle, editor, storage } = setup();
    const id = await lifecycle.createNewProject({ name: '新项目' });
    expect((await storage.loadProject({ id }))?.metadata.name).toBe('新项目');
    await lifecycle.loadAllProjects();
    expect(lifecycle.getSavedProjects().map((p) => p.name)).toEqual(['新项目']);
    expect(lifecycle.getIsInitialized()).toBe(true);
    lifecycle.closeProject();
    await lifecycle.loadProject({ id });
    expect(editor.project.getActive().metadata.id).toBe(id);
    expect(editor.scenes.getScenes()).toHaveLength(1);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(lifecycle.loadProject({ id: 'nope' })).rejects.toThrow('Project with id nope not found');
    expect(editor.project.getIsLoading()).toBe(false);
  });

  it('tells listeners of a reloaded list only when it changed', async () => {
    const { lifecycle, storage } = setup();
    const listener = vi.fn();
    lifecycle.subscribe(listener);
    const id = await seed(storage, 'a');
    await lifecycle.loadAllProjects();
    expect(listener).toHaveBeenCalledTimes(1);
    const first = lifecycle.getSavedProjects();
    await lifecycle.loadAllProjects();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(lifecycle.getSavedProjects()).toBe(first);
    const stored = await storage.loadProject({ id });
    await storage.saveProject({ project: { ...stored!, metadata: { ...stored!.metadata, name: 'b' } } });
    await lifecycle.loadAllProjects();
    expect(listener).toHaveBeenCalledTimes(2);
    expect(lifecycle.getSavedProjects().map((p) => p.name)).toEqual(['b']);
  });

  it('a save of the open project (an autosave after an agent edit) reaches the saved list', async () => {
    const { lifecycle, editor } = setup();
    const id = await lifecycle.createNewProject({ name: 'clips' });
    await lifecycle.loadAllProjects();
    expect(lifecycle.getSavedProjects()[0].duration).toBe(0);
    const listener = vi.fn();
    lifecycle.subscribe(listener);
    addClip(editor, 'm1', 3);
    await editor.project.saveCurrentProject();
    const listed = lifecycle.getSavedProjects().find((p) => p.id === id)!;
    expect(listed.duration).toBe(3 * S);
    expect(listed.updatedAt.getTime()).toBe(editor.project.getActive().metadata.updatedAt.getTime());
    expect(listener).toHaveBeenCalled();
    // Reading storage again finds the same entry and tells nobody.
    listener.mockClear();
    await lifecycle.loadAllProjects();
    expect(listener).not.toHaveBeenCalled();
  });

  it('keeps the timeline view state with the project', async () => {
    const { lifecycle, editor, storage } = setup();
    const id = await lifecycle.createNewProject({ name: 'v' });
    expect(lifecycle.getTimelineViewState().playheadTime).toBe(0);
    lifecycle.setTimelineViewState({ viewState: { zoomLevel: 3, scrollLeft: 40, playheadTime: 5 * S } });
    await editor.save.flush();
    expect((await storage.loadProject({ id }))?.timelineViewState).toEqual({ zoomLevel: 3, scrollLeft: 40, playheadTime: 5 * S });
  });

  it('a failed save of a new project says 创建项目失败 with why, fails, and opens nothing', async () => {
    const { lifecycle, storage, toast, editor } = setup();
    vi.spyOn(storage, 'saveProject').mockRejectedValueOnce(new Error('broken'));
    await expect(lifecycle.createNewProject({ name: 'x' })).rejects.toMatchObject({ code: 'storage_unavailable', message: expect.stringContaining('broken') });
    expect(toast.error).toHaveBeenCalledWith('创建项目失败', { description: expect.stringContaining('broken') });
    expect(editor.project.getActiveOrNull()).toBeNull();
  });

  it('renaming the open project while a save runs never lets that save write the old name back', async () => {
    const { lifecycle, editor, storage } = setup();
    const id = await lifecycle.createNewProject({ name: 'Old' });
    const realSave = storage.saveProject.bind(storage);
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    vi.spyOn(storage, 'saveProject').mockImplementationOnce(async (args) => {
      await gate;
      await realSave(args);
    });
    editor.save.markDirty();
    const running = editor.save.flush();
    await Promise.resolve();
    const rename = lifecycle.renameProject({ id, name: 'New' });
    release();
    await Promise.all([running, rename]);
    expect((await storage.loadProject({ id }))?.metadata.name).toBe('New');
    expect(editor.project.getActive().metadata.name).toBe('New');
    expect(lifecycle.getSavedProjects().find((p) => p.id === id)?.name).toBe('New');
  });

  it('refuses a name no project may take, for a new project and a rename, and stores nothing', async () => {
    const { lifecycle, editor, storage, toast } = setup();
    const id = await lifecycle.createNewProject({ name: 'Kept' });
    await expect(lifecycle.createNewProject({ name: '名'.repeat(101) })).rejects.toThrow('项目名称最多 100 个字符（现为 101 个）');
    expect(editor.project.getActive().metadata.id).toBe(id);
    for (const name of ['a\nb', 'x'.repeat(2_000_000)]) await expect(lifecycle.renameProject({ id, name })).rejects.toThrow();
    expect(toast.error).toHaveBeenCalledWith('重命名项目失败', { description: '项目名称不能包含控制字符（第 2 个字符是 U+000A）' });
    expect(toast.error).toHaveBeenCalledWith('重命名项目失败', { description: '项目名称最多 100 个字符（现为 2000000 个）' });
    expect((await storage.loadAllProjectsMetadata()).map((m) => m.name)).toEqual(['Kept']);
    expect(editor.project.getActive().metadata.name).toBe('Kept');
    // 100 characters, emoji among them, is a name.
    const longest = '🎬'.repeat(50) + '口'.repeat(50);
    await lifecycle.renameProject({ id, name: longest });
    expect((await storage.loadProject({ id }))?.metadata.name).toBe(longest);
  });

  it('renames a stored project that is not open, and reports a missing one', async () => {
    const { lifecycle, storage, toast } = setup();
    const id = await seed(storage, 'A');
    await lifecycle.renameProject({ id, name: 'B' });
    expect((await storage.loadProject({ id }))?.metadata.name).toBe('B');
    await expect(lifecycle.renameProject({ id: 'missing', name: 'C' })).rejects.toThrow('Project with id missing not found');
    expect(toast.error.mock.calls).toEqual([['Project not found', { description: 'Please try again' }]]);
  });

  it.each([
    [['Clip', '(3) Clip'], 'Clip', ['(4) Clip', '(5) Clip']],
    [['(2) Clip'], '(2) Clip', ['(3) Clip', '(4) Clip']],
    [['Clip'], 'Clip', ['(1) Clip', '(2) Clip']],
    // Copies of the longest names stay within the 100-character bound: the base is cut, the number kept.
    [['A'.repeat(97)], 'A'.repeat(97), ['(1) ' + 'A'.repeat(96), '(2) ' + 'A'.repeat(96)]],
    [['🎬'.repeat(100)], '🎬'.repeat(100), ['(1) ' + '🎬'.repeat(96), '(2) ' + '🎬'.repeat(96)]],
    [['(9) ' + 'B'.repeat(96)], '(9) ' + 'B'.repeat(96), ['(10) ' + 'B'.repeat(95), '(11) ' + 'B'.repeat(95)]],
  ])('with %j saved, duplicating %s names the copies %j', async (names, source, expected) => {
    const { lifecycle, storage } = setup();
    const ids: Record<string, string> = {};
    for (const name of names) ids[name] = await seed(storage, name);
    await lifecycle.loadAllProjects();
    const first = await lifecycle.duplicateProjects({ ids: [ids[source], ids[source]] });
    expect(first).toHaveLength(1);
    await lifecycle.duplicateProjects({ ids: [ids[source]] });
    const copies = lifecycle.getSavedProjects().filter((p) => !names.includes(p.name)).map((p) => p.name);
    expect(copies.sort()).toEqual(expected);
  });

  it('duplicates media under the copy and refuses missing sources', async () => {
    const { lifecycle, storage, toast } = setup();
    const id = await seed(storage, 'Src');
    await storage.saveMediaAsset({ projectId: id, mediaAsset: { id: 'm1', name: 'a.png', type: 'image', file: new File(['png'], 'a.png', { type: 'image/png' }) } });
    const [copy] = await lifecycle.duplicateProjects({ ids: [id] });
    expect((await storage.loadAllMediaAssets({ projectId: copy })).map((a) => a.id)).toEqual(['m1']);
    await expect(lifecycle.duplicateProjects({ ids: ['x', 'y'] })).rejects.toThrow('Projects not found: x, y');
    expect(toast.error).toHaveBeenCalledWith('Projects not found', { description: 'Some projects could not be found' });
  });

  it('filters case-insensitively and sorts by a key and order', async () => {
    const { lifecycle, storage } = setup();
    await seed(storage, 'a');
    await seed(storage, 'b');
    await seed(storage, 'my clip');
    await lifecycle.loadAllProjects();
    expect(lifecycle.getFilteredAndSortedProjects({ searchQuery: '', sortOption: 'name-desc' }).map((p) => p.name)).toEqual(['my clip', 'b', 'a']);
    expect(lifecycle.getFilteredAndSortedProjects({ searchQuery: 'CLIP', sortOption: 'name-asc' }).map((p) => p.name)).toEqual(['my clip']);
  });

  it('deleting the open project among several clears the editor and discards its pending save', async () => {
    const { lifecycle, editor, storage } = setup();
    const other = await seed(storage, 'other');
    const id = await lifecycle.createNewProject({ name: 'open' });
    await storage.saveMediaAsset({ projectId: id, mediaAsset: { id: 'm', name: 'a', type: 'image', file: new File(['x'], 'a') } });
    editor.save.markDirty();
    await lifecycle.deleteProjects({ ids: [id, other, id] });
    expect(editor.project.getActiveOrNull()).toBeNull();
    expect(editor.save.getIsDirty()).toBe(false);
    expect(await storage.loadAllProjects()).toEqual([]);
    expect(await storage.loadAllMediaAssets({ projectId: id })).toEqual([]);
  });

  it('refuses to open a project whose stored format could not be upgraded', async () => {
    const { lifecycle, editor } = setup();
    const raw = new IndexedDBAdapter<Record<string, unknown>>('video-editor-projects', 'projects');
    await raw.set({ key: 'q', value: { metadata: { id: 'q', name: 'q' }, settings: {}, scenes: [{ id: 's' }], version: '20' } });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(lifecycle.loadProject({ id: 'q' })).rejects.toThrow('Project q is stored in format version "20", which the editor cannot upgrade to version 31 (the upgrade from version 1 to 2 refused it: already v2): it cannot be opened');
    expect(editor.project.getActiveOrNull()).toBeNull();
  });
});

describe('opening and switching projects', () => {
  const stillRenderer: FrameRenderer = {
    renderStill: async () => ({ toDataURL: () => 'data:image/png;base64,CARD', toBlob: (cb) => cb(new Blob(['png'])) }),
    mixAudio: async () => null,
    startExport: () => {
      throw new Error('no export here');
    },
  };

  async function seedAt(storage: StorageService, name: string, day: number, change: (p: TProject) => TProject = (p) => p): Promise<string> {
    const project = buildNewProject({ name });
    const at = new Date(Date.UTC(2026, 0, day));
    await storage.saveProject({ project: change({ ...project, metadata: { ...project.metadata, createdAt: at, updatedAt: at } }) });
    return project.metadata.id;
  }
  const storedTimes = async (storage: StorageService) =>
    (await storage.loadAllProjectsMetadata()).map((p) => [p.name, p.updatedAt.toISOString(), p.thumbnail ?? null]);

  it.each([
    ['without a card picture gets one soon after it opens', undefined, 'data:image/png;base64,CARD', 1],
    ['with a card picture keeps it', 'data:image/png;base64,OLD', 'data:image/png;base64,OLD', 0],
  ])('a project %s; opening moves nothing in the list (its order and times)', async (_name, thumbnail, card, renders) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const renderStill = vi.spyOn(stillRenderer, 'renderStill');
    const { lifecycle, editor, storage } = setup({ renderer: stillRenderer });
    const id = await seedAt(storage, 'older', 1, (p) => ({ ...p, metadata: { ...p.metadata, thumbnail } }));
    await seedAt(storage, 'newer', 2);
    const before = await storedTimes(storage);
    await lifecycle.loadAllProjects();
    await lifecycle.loadProject({ id });
    await vi.advanceTimersByTimeAsync(OPEN_THUMBNAIL_DELAY_MS);
    await vi.waitFor(async () => expect((await storage.loadProject({ id }))?.metadata.thumbnail).toBe(card));
    await editor.save.flush();
    expect(editor.save.getIsDirty()).toBe(false);
    expect(renderStill).toHaveBeenCalledTimes(renders);
    expect(await storedTimes(storage)).toEqual(before.map(([name, at, was]) => [name, at, name === 'older' ? card : was]));
    expect(lifecycle.getSavedProjects().find((p) => p.id === id)?.thumbnail).toBe(card);
    lifecycle.closeProject();
  });

  it('a project that lacked its main scene is written once when opened; a new card picture keeps its place in the list', async () => {
    const { lifecycle, editor, storage } = setup();
    const id = await seedAt(storage, 'no main', 1, (p) => ({ ...p, scenes: p.scenes.map((scene) => ({ ...scene, isMain: false })) }));
    await seedAt(storage, 'other', 2);
    await lifecycle.loadProject({ id });
    await editor.save.flush();
    const stored = await storage.loadProject({ id });
    expect(stored?.scenes.some((scene) => scene.isMain)).toBe(true);
    const written = stored!.metadata.updatedAt.getTime();
    expect(written).toBeGreaterThan(Date.UTC(2026, 0, 2));

    lifecycle.updateThumbnail({ thumbnail: 'data:image/png;base64,NEW' });
    await editor.save.flush();
    const carded = await storage.loadProject({ id });
    expect(carded?.metadata.thumbnail).toBe('data:image/png;base64,NEW');
    expect(carded?.metadata.updatedAt.getTime()).toBe(written);
    expect(editor.project.getActive().metadata.updatedAt.getTime()).toBe(written);
  });

  it.each([
    ['opening another project', (lifecycle: ProjectLifecycle, other: string) => lifecycle.loadProject({ id: other })],
    ['creating a project', (lifecycle: ProjectLifecycle) => lifecycle.createNewProject({ name: 'next' }).then(() => undefined)],
  ])("%s first writes the open project's unsaved edit", async (_name, switchProject) => {
    const { lifecycle, editor, storage } = setup();
    const other = await seed(storage, 'other');
    const id = await lifecycle.createNewProject({ name: 'edited' });
    addClip(editor, 'm1', 3);
    await switchProject(lifecycle, other);
    const stored = await storage.loadProject({ id });
    expect(stored?.scenes[0].tracks.main.elements).toHaveLength(1);
    expect(stored?.metadata.duration).toBe(3 * S);
  });

  it('a failed write of the open project keeps it open instead of dropping the edit', async () => {
    const { lifecycle, editor, storage } = setup();
    const other = await seed(storage, 'other');
    const id = await lifecycle.createNewProject({ name: 'edited' });
    addClip(editor, 'm1', 3);
    vi.spyOn(storage, 'saveProject').mockRejectedValueOnce(new Error('disk full'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(lifecycle.loadProject({ id: other })).rejects.toThrow('disk full');
    expect(editor.project.getActive().metadata.id).toBe(id);
    expect(editor.scenes.getActiveScene().tracks.main.elements).toHaveLength(1);
  });
});

describe('media removal keeps the bytes while it can be undone', () => {
  it('undo restores a loadable asset; closing the project releases the bytes', async () => {
    const { lifecycle, editor, storage, media } = setup();
    const id = await lifecycle.createNewProject({ name: 'm' });
    const asset = await media.addMediaAsset({
      projectId: id,
      asset: { name: 'a.mp4', type: 'video', file: new File(['frames'], 'a.mp4', { type: 'video/mp4' }), duration: 2 },
    });
    expect(asset).not.toBeNull();
    // Reload so the asset in memory holds the stored file, as after opening a project.
    await lifecycle.loadProject({ id });
    addClip(editor, asset!.id);
    media.removeMediaAsset({ projectId: id, id: asset!.id });
    await vi.waitFor(async () => expect(await storage.loadMediaAsset({ projectId: id, id: asset!.id })).toBeNull());
    expect(await storage.mediaFiles(id).list()).toEqual([asset!.id]);

    editor.command.undo();
    await vi.waitFor(async () => {
      const restored = await storage.loadMediaAsset({ projectId: id, id: asset!.id });
      expect(await restored?.file?.text()).toBe('frames');
    });

    media.removeMediaAsset({ projectId: id, id: asset!.id });
    await vi.waitFor(async () => expect(await storage.loadMediaAsset({ projectId: id, id: asset!.id })).toBeNull());
    lifecycle.closeProject();
    await vi.waitFor(async () => expect(await storage.mediaFiles(id).list()).toEqual([]));
  });

  it('reopening the open project starts a fresh history and releases the held bytes', async () => {
    const { lifecycle, editor, storage, media } = setup();
    const id = await lifecycle.createNewProject({ name: 'r' });
    const asset = await media.addMediaAsset({ projectId: id, asset: { name: 'a.png', type: 'image', file: new File(['img'], 'a.png', { type: 'image/png' }) } });
    media.removeMediaAsset({ projectId: id, id: asset!.id });
    await vi.waitFor(async () => expect(await storage.loadMediaAsset({ projectId: id, id: asset!.id })).toBeNull());
    await lifecycle.loadProject({ id });
    expect(editor.command.canUndo()).toBe(false);
    expect(await storage.mediaFiles(id).list()).toEqual([]);
  });

  it('bytes left without a record by an earlier session are swept when the project opens', async () => {
    const { lifecycle, storage } = setup();
    const id = await seed(storage, 'p');
    await storage.mediaFiles(id).set({ key: 'orphan', value: new File(['x'], 'orphan') });
    await storage.saveMediaAsset({ projectId: id, mediaAsset: { id: 'kept', name: 'k', type: 'image', file: new File(['k'], 'k') } });
    await lifecycle.loadProject({ id });
    expect(await storage.mediaFiles(id).list()).toEqual(['kept']);
  });
});

describe('renderer actions', () => {
  function fakeRenderer(buffer: ArrayBuffer | null = new ArrayBuffer(4)) {
    const job = { cancelled: false };
    const renderer: FrameRenderer & { calls: number } = {
      calls: 0,
      async renderStill() {
        return { toDataURL: () => 'data:image/png;base64,AA', toBlob: (cb) => cb(new Blob(['png'], { type: 'image/png' })) };
      },
      async mixAudio() {
        return null;
      },
      startExport({ onProgress }) {
        renderer.calls += 1;
        onProgress(0.5);
        return {
          result: new Promise((resolve) => setTimeout(() => resolve(job.cancelled ? null : buffer), 30)),
          cancel: () => {
            job.cancelled = true;
          },
        };
      },
    };
    return renderer;
  }

  it('an empty project is not exported', async () => {
    const renderer = fakeRenderer();
    const { lifecycle } = setup({ renderer });
    await lifecycle.createNewProject({ name: 'e' });
    expect(await lifecycle.export({ options: {} })).toEqual({ success: false, error: 'Project is empty', code: 'project_empty' });
    expect(renderer.calls).toBe(0);
    expect(lifecycle.getExportState().isExporting).toBe(false);
  });

  it('maps progress after the audio mix, succeeds, and cancels through the check', async () => {
    const { lifecycle, editor } = setup({ renderer: fakeRenderer() });
    await lifecycle.createNewProject({ name: 'x' });
    editor.media.setAssets({ assets: [{ id: 'm1', name: 'clip', type: 'video' }] });
    addClip(editor, 'm1');
    const progress: number[] = [];
    const unsubscribe = lifecycle.subscribeExport(() => progress.push(lifecycle.getExportState().progress));
    // The export state has listeners of its own: the lifecycle's (the projects page) hear nothing of it.
    const told = vi.fn();
    const unsubscribeLifecycle = lifecycle.subscribe(told);
    const result = await lifecycle.export({ options: {} });
    unsubscribe();
    unsubscribeLifecycle();
    expect(told).not.toHaveBeenCalled();
    expect(result.success).toBe(true);
    expect(progress).toContain(0.05);
    expect(progress).toContain(0.05 + 0.95 * 0.5);
    const pending = lifecycle.export({ options: {} });
    lifecycle.cancelExport();
    expect(await pending).toEqual({ success: false, cancelled: true, error: 'Export cancelled' });
  });

  it('refuses a bad frame rate, format or quality before any work, naming the value', async () => {
    const renderer = fakeRenderer();
    const mix = vi.spyOn(renderer, 'mixAudio');
    const { lifecycle, editor } = setup({ renderer });
    await lifecycle.createNewProject({ name: 'x' });
    editor.media.setAssets({ assets: [{ id: 'm1', name: 'clip', type: 'video' }] });
    addClip(editor, 'm1');
    const cases: Array<[Record<string, unknown>, string]> = [
      [{ fps: { numerator: Number.NaN, denominator: 1 } }, 'Unsupported export frame rate: NaN/1'],
      [{ fps: { numerator: 0, denominator: 1 } }, 'Unsupported export frame rate: 0/1'],
      [{ fps: { numerator: -30, denominator: 1 } }, 'Unsupported export frame rate: -30/1'],
      [{ fps: { numerator: 30, denominator: 0 } }, 'Unsupported export frame rate: 30/0'],
      [{ fps: { numerator: 240000, denominator: 1 } }, 'Unsupported export frame rate: 240000/1'],
      [{ format: 'avi' }, 'Unsupported export format: avi'],
      [{ quality: 'ultra' }, 'Unsupported export quality: ultra'],
    ];
    for (const [options, message] of cases) {
      const result = await lifecycle.export({ options });
      expect(result.success).toBe(false);
      expect(result.error).toContain(message);
    }
    expect(renderer.calls).toBe(0);
    expect(mix).not.toHaveBeenCalled();
    expect((await lifecycle.export({ options: { format: 'WebM', quality: 'Very_High' } })).success).toBe(true);
  });

  it('names snapshot files safely', () => {
    expect(snapshotFileName({ projectName: 'a/b:c', timecode: '00:00:01:00' })).toBe('a-b-c-00-00-01-00.png');
    expect(snapshotFileName({ projectName: '  ', timecode: '00:00' })).toBe('snapshot-00-00.png');
  });

  it('a snapshot of the scene being edited is taken within that scene', async () => {
    const renderer = fakeRenderer();
    const times: number[] = [];
    const renderStill = renderer.renderStill;
    renderer.renderStill = async (args) => {
      times.push(args.time);
      return renderStill(args);
    };
    const { lifecycle, actions, editor } = setup({ renderer });
    await lifecycle.createNewProject({ name: 'scenes' });
    editor.renderer.setRenderTree({ renderTree: new RootNode() });
    addClip(editor, 'm1', 10);
    const second = editor.scenes.createScene({ name: 'Second' });
    editor.scenes.switchToScene({ sceneId: second });
    expect(await actions.saveSnapshot()).toEqual({ success: false, error: 'Project is empty' });
    addClip(editor, 'm2', 2);
    editor.playback.seek({ time: 5 * S });
    expect((await actions.saveSnapshot()).error).toBe('无法保存文件：当前窗口不支持下载');
    // Held to the last frame of the second scene's 2 s, not the main scene's 10 s.
    expect(times).toEqual([editor.timeline.getLastFrameTime()]);
    expect(times[0]).toBeLessThan(2 * S);
  });

  it('snapshot needs a render tree and a non-empty project', async () => {
    const { lifecycle, actions, editor } = setup({ renderer: fakeRenderer() });
    await lifecycle.createNewProject({ name: 'x' });
    expect(await actions.saveSnapshot()).toEqual({ success: false, error: 'No project or scene to capture' });
    editor.renderer.setRenderTree({ renderTree: new RootNode() });
    expect(await actions.saveSnapshot()).toEqual({ success: false, error: 'Project is empty' });
    expect(await actions.copySnapshot()).toEqual({ success: false, error: 'Clipboard image copy is not supported in this browser' });
  });
});

describe('adding media', () => {
  it('a quota failure of the store removes the asset again and tells the user', async () => {
    const { lifecycle, editor, media, storage, toast } = setup();
    const id = await lifecycle.createNewProject({ name: 'q' });
    vi.spyOn(IndexedDBAdapter.prototype, 'set').mockRejectedValueOnce(Object.assign(new Error('full'), { name: 'QuotaExceededError' }));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const added = await media.addMediaAsset({ projectId: id, asset: { name: 'big.png', type: 'image', file: new File([new Uint8Array(2048)], 'big.png', { type: 'image/png' }) } });
    expect(added).toBeNull();
    expect(editor.media.getAssets()).toEqual([]);
    expect(toast.error).toHaveBeenCalledWith(STORAGE_FULL_TOAST, undefined);
    expect(await storage.mediaFiles(id).list()).toEqual([]);
  });
});
