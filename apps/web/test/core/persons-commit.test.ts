// The person's own create, open and 退出项目 over the real editor, lifecycle and storage, with a
// store that refuses writes (a full disk): each ends stored, or refused with the project kept open,
// every edit still in it, the person told in Chinese, and nothing lost — 退出项目 stays and says
// why (leaving without saving only when asked), 新建项目 says it created nothing and why, and a
// switch refused at its last save keeps the bytes an undo of a media removal restores.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { storageWriteFailure } from '@/editor/storage/storage-failure';
import type { TimelineElement } from '@/model/timeline/types';
import { leaveEditor, leaveWithoutSaving } from '@/ui/shell/editor/exit-project';
import { image, setTracks, text, track, tracksOf } from './fixtures';
import { buildStoredEditor } from './stored-editor';

afterEach(() => vi.restoreAllMocks());

const DISK_FULL = '磁盘已满，项目没有保存。请清理磁盘空间后重试。';

/** The person's stored project with a title, over a store whose project writes fail while `full` is set. */
async function personsProject() {
  const info = vi.fn();
  const error = vi.fn();
  const setup = buildStoredEditor({ services: { toast: { error, info } } });
  const { editor, lifecycle, storage } = setup;
  const id = await lifecycle.createNewProject({ name: '我的项目' });
  setTracks(editor, { overlay: [track('t', 'text', [text('title', 0, 1)])] });
  await editor.save.flush();
  editor.command.clear();
  const disk = { full: false };
  const save = storage.saveProject.bind(storage);
  vi.spyOn(storage, 'saveProject').mockImplementation(async (args) => {
    // As the storage service reports a write the browser refused for want of room.
    if (disk.full) throw storageWriteFailure(Object.assign(new Error('The quota has been exceeded.'), { name: 'QuotaExceededError' }));
    return save(args);
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  return { ...setup, id, info, error, disk };
}

const ids = (tracks: { overlay: ReadonlyArray<{ elements: ReadonlyArray<{ id: string }> }> } | undefined) => tracks?.overlay.flatMap((t) => t.elements.map((e) => e.id));

describe('退出项目 whose save is refused', () => {
  it('keeps the project open with the edit and its undo, says why, gives it back to agents, and leaves once the disk has room', async () => {
    const { editor, lifecycle, storage, id, disk } = await personsProject();
    setTracks(editor, { overlay: [track('t', 'text', [text('title', 0, 1), text('edit', 1, 1)])] });
    disk.full = true;
    const navigate = vi.fn();
    expect(await leaveEditor(lifecycle, navigate)).toEqual({ left: false, reason: DISK_FULL });
    expect([navigate.mock.calls.length, editor.project.getActiveOrNull()?.metadata.id, ids(tracksOf(editor))]).toEqual([0, id, ['title', 'edit']]);
    // Agents' writes and media coming in are no longer held for a leaving that did not happen.
    expect(editor.interaction.isOpenToAgents()).toBe(true);
    expect(ids((await storage.loadProject({ id }))?.scenes[0].tracks)).toEqual(['title']);

    disk.full = false;
    expect(await leaveEditor(lifecycle, navigate)).toEqual({ left: true });
    expect([navigate.mock.calls.length, editor.project.getActiveOrNull()]).toEqual([1, null]);
    expect(ids((await storage.loadProject({ id }))?.scenes[0].tracks)).toEqual(['title', 'edit']);
  });

  it('leaves without saving only when the person chooses to: the project closes as it is stored', async () => {
    const { editor, lifecycle, storage, id, disk } = await personsProject();
    setTracks(editor, { overlay: [track('t', 'text', [text('title', 0, 1), text('edit', 1, 1)])] });
    disk.full = true;
    const navigate = vi.fn();
    expect((await leaveEditor(lifecycle, navigate)).left).toBe(false);
    leaveWithoutSaving(lifecycle, navigate);
    expect([navigate.mock.calls.length, editor.project.getActiveOrNull()]).toEqual([1, null]);
    expect(ids((await storage.loadProject({ id }))?.scenes[0].tracks)).toEqual(['title']);
  });

  it('commits what a field holds into the open project, and says only what it dropped: nothing of it is claimed stored', async () => {
    const { editor, lifecycle, disk, info } = await personsProject();
    disk.full = true;
    editor.drafts.begin({ field: '内容', commit: () => (setTracks(editor, { overlay: [track('t', 'text', [text('typed', 0, 1)])] }), 'kept') });
    editor.drafts.begin({ field: '十六进制颜色', commit: () => ({ dropped: 'FF00' }) });
    expect((await leaveEditor(lifecycle, () => {})).left).toBe(false);
    expect([ids(tracksOf(editor)), editor.drafts.count()]).toEqual([['typed'], 0]);
    expect(info.mock.calls).toEqual([['项目没有保存，仍然打开着，「十六进制颜色」的编辑“FF00”不是完整的值，没有保存']]);
  });
});

describe("the person's 新建项目 over a store that refuses writes", () => {
  it("when the open project's save is refused: says 创建项目失败 and why, creates nothing, and the open project stays with its edit", async () => {
    const { editor, lifecycle, storage, id, disk, error } = await personsProject();
    setTracks(editor, { overlay: [track('t', 'text', [text('title', 0, 1), text('edit', 1, 1)])] });
    disk.full = true;
    await expect(lifecycle.createNewProject({ name: '新项目' })).rejects.toMatchObject({ code: 'storage_full' });
    expect(error).toHaveBeenCalledWith('创建项目失败', { description: `正在编辑的项目没有保存，所以没有新建项目。${DISK_FULL}` });
    expect([editor.project.getActive().metadata.id, ids(tracksOf(editor))]).toEqual([id, ['title', 'edit']]);
    await lifecycle.loadAllProjects();
    expect(lifecycle.getSavedProjects().map((p) => p.name)).toEqual(['我的项目']);
  });

  it('when the new project cannot be stored: says 创建项目失败 and why, and nothing is stored', async () => {
    const { lifecycle, disk, error } = await personsProject();
    lifecycle.closeProject();
    disk.full = true;
    await expect(lifecycle.createNewProject({ name: '新项目' })).rejects.toMatchObject({ code: 'storage_full' });
    expect(error.mock.calls).toEqual([['创建项目失败', { description: DISK_FULL }]]);
    await lifecycle.loadAllProjects();
    expect(lifecycle.getSavedProjects().map((p) => p.name)).toEqual(['我的项目']);
  });
});

describe('a switch refused at its last save', () => {
  it('keeps the bytes of a removed medium, so undoing the removal restores it whole', async () => {
    const { editor, lifecycle, storage, media, id, disk } = await personsProject();
    const [other] = await lifecycle.duplicateProjects({ ids: [id] });
    const asset = (await media.addMediaAsset({ projectId: id, asset: { name: 'a.png', type: 'image', file: new File(['picture'], 'a.png', { type: 'image/png' }) } }))!;
    setTracks(editor, { overlay: [track('t', 'text', [text('title', 0, 1)]), track('v', 'video', [{ ...image('pic', 0, 1), mediaId: asset.id } as TimelineElement])] });
    await editor.save.flush();
    editor.command.clear();
    media.removeMediaAsset({ projectId: id, id: asset.id });
    // The removal is stored by the switch's first save; then a field's commit in its last save meets a full disk.
    editor.drafts.begin({
      field: '内容',
      commit: () => {
        disk.full = true;
        editor.scenes.toggleBookmark({ time: 0 });
        return 'kept';
      },
    });
    await expect(lifecycle.loadProject({ id: other })).rejects.toMatchObject({ code: 'storage_full' });
    expect(editor.project.getActive().metadata.id).toBe(id);
    expect(await storage.mediaFiles(id).get(asset.id)).toBeTruthy();

    disk.full = false;
    editor.command.undo();
    editor.command.undo();
    await editor.save.flush();
    await vi.waitFor(async () => expect((await storage.loadAllMediaAssets({ projectId: id })).map((m) => m.name)).toEqual(['a.png']));
    const bytes = await storage.mediaFiles(id).get(asset.id);
    expect(await bytes?.text()).toBe('picture');
  });
});
