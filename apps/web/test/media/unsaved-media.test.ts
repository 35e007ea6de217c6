import { afterEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_FULL_TOAST } from '@/editor/storage/storage-failure';
import { BatchCommand } from '@/editor/commands/command';
import { AddMediaAssetCommand, InsertElementCommand } from '@/editor/commands';
import type { EditorServices } from '@/editor/core/services';
import { settleMediaSave, unstoredText } from '@/editor/media/unsaved-media';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { EditorCore } from '@/editor/core/editor-core';
import type { TimelineElement } from '@/model/timeline/types';
import { VIDEO_ASSET, setupEditor, tracksOf, video } from '../core/fixtures';
import { buildStoredEditor } from '../core/stored-editor';
import { until } from '../wait';

afterEach(() => vi.restoreAllMocks());

function failingStorage(save: () => Promise<void>): EditorServices['storage'] {
  return { saveProject: async () => {}, loadProject: async () => null, saveMediaAsset: save, deleteMediaAsset: async () => {} } as never;
}

/** Adds a 120 fps video with a clip of it on the main track, as a drop onto an empty timeline does. */
function addWithClip(editor: EditorCore): AddMediaAssetCommand {
  const add = new AddMediaAssetCommand({ projectId: editor.project.getActive().metadata.id, asset: { type: 'video', name: 'b', fps: 120 } });
  const { id: _id, ...element } = video('clip', 0, 2);
  const insert = new InsertElementCommand({ element: { ...element, mediaId: add.getAssetId() } as never, placement: { mode: 'explicit', trackId: tracksOf(editor).main.id } });
  editor.command.execute({ command: new BatchCommand([add, insert]) });
  return add;
}

const clipsOf = (editor: EditorCore, mediaId: string) =>
  editor.scenes.getScenes().flatMap((scene) => getTracksInDisplayOrder(scene.tracks).flatMap((t): readonly TimelineElement[] => t.elements)).filter((e) => 'mediaId' in e && e.mediaId === mediaId);

describe('an added asset whose bytes could not be stored', () => {
  it('leaves the project with no asset, no clip of it in any scene and the rate it had, and explains a full disk', async () => {
    const quota = Object.assign(new Error('quota exceeded'), { name: 'QuotaExceededError' });
    const toast = vi.fn();
    const editor = setupEditor({ toast: { error: toast } as never, storage: failingStorage(() => Promise.reject(quota)) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const add = addWithClip(editor);
    // A copy of the clip lives in a second scene.
    const copy = tracksOf(editor).main.elements[0];
    const first = editor.scenes.getActiveScene().id;
    editor.scenes.switchToScene({ sceneId: editor.scenes.createScene({ name: 'Second' }) });
    editor.timeline.updateTracks({ ...tracksOf(editor), main: { ...tracksOf(editor).main, elements: [copy] } });
    expect(editor.project.getActive().settings.fps.numerator).toBe(120);

    await expect(add.savePromise).resolves.toEqual({ ok: false, error: quota });
    // The command wrote nothing after it returned: whoever added the asset takes it back out.
    expect(clipsOf(editor, add.getAssetId())).toHaveLength(2);
    await expect(settleMediaSave(editor, add)).resolves.toEqual({ ok: false, error: quota });
    expect(editor.media.getAssets()).toEqual([]);
    expect(clipsOf(editor, add.getAssetId())).toEqual([]);
    expect(editor.project.getActive().settings.fps).toEqual({ numerator: 30, denominator: 1 });
    expect(toast).toHaveBeenCalledWith(STORAGE_FULL_TOAST, undefined);
    // The take-back is no undo step: undoing the add brings back neither the asset nor a clip of it.
    editor.scenes.switchToScene({ sceneId: first });
    editor.command.undo();
    expect(editor.media.getAssets()).toEqual([]);
    expect(clipsOf(editor, add.getAssetId())).toEqual([]);
  });

  // A paste adds each file as one undo step; the first file's store fails after the second was added,
  // or after the person undid the second.
  it.each([
    { case: 'its step is the newest', later: false, undoLater: false },
    { case: 'a later file was added since', later: true, undoLater: false },
    { case: 'a later file was added and undone since', later: true, undoLater: true },
    { case: 'the file itself was undone since', later: false, undoLater: false, undoItself: true },
  ])('leaves no undo step of the file and names it when $case', async ({ later, undoLater, undoItself }) => {
    let reject: (error: Error) => void = () => {};
    const toast = vi.fn();
    const storage = failingStorage(() => Promise.resolve());
    const editor = setupEditor({ toast: { error: toast } as never, storage });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(storage, 'saveMediaAsset').mockReturnValueOnce(new Promise((_resolve, fail) => (reject = fail)));
    const paste = (name: string) => {
      const from = editor.command.mark();
      const add = new AddMediaAssetCommand({ projectId: editor.project.getActive().metadata.id, asset: { type: 'image', name } });
      const { id: _id, ...element } = video(name, 0, 2);
      const insert = new InsertElementCommand({ element: { ...element, mediaId: add.getAssetId() } as never, placement: { mode: 'auto', trackType: 'video' } });
      editor.command.execute({ command: new BatchCommand([add, insert]) });
      return { add, step: { from, to: editor.command.mark() } };
    };
    const failing = paste('bad.png');
    const kept = later ? paste('good.png') : null;
    if (undoLater || undoItself) editor.command.undo();

    reject(Object.assign(new Error('quota exceeded'), { name: 'QuotaExceededError' }));
    const outcome = await settleMediaSave(editor, failing.add, { limitMs: 60_000, name: 'bad.png' }, failing.step);
    expect(outcome.ok).toBe(false);
    expect(toast).toHaveBeenCalledWith(unstoredText('bad.png'), { description: STORAGE_FULL_TOAST });
    const names = () => editor.media.getAssets().map((a) => a.name);
    expect(names()).toEqual(kept && !undoLater ? ['good.png'] : []);
    expect(clipsOf(editor, failing.add.getAssetId())).toEqual([]);

    // Every undo and redo left finds neither the failed file nor a clip of it; what is left to undo is the other file's step.
    const check = () => {
      expect(names()).not.toContain('bad.png');
      expect(clipsOf(editor, failing.add.getAssetId())).toEqual([]);
    };
    let undone = 0;
    for (; editor.command.canUndo(); undone++) editor.command.undo(), check();
    expect(undone).toBe(kept && !undoLater ? 1 : 0);
    expect(names()).toEqual([]);
    while (editor.command.canRedo()) editor.command.redo(), check();
    expect(names()).toEqual(kept ? ['good.png'] : []);
    // Nothing redone stored the file again.
    expect(vi.mocked(storage.saveMediaAsset).mock.calls.filter(([args]) => args.asset.name === 'bad.png')).toHaveLength(1);
  });

  it('a failure that arrives after another project was opened leaves that project alone', async () => {
    let reject: (error: Error) => void = () => {};
    const editor = setupEditor({ storage: failingStorage(() => new Promise((_resolve, fail) => (reject = fail))) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const add = new AddMediaAssetCommand({ projectId: editor.project.getActive().metadata.id, asset: { type: 'video', name: 'b', fps: 120 } });
    editor.command.execute({ command: add });

    editor.project.createNewProject({ name: 'Other' });
    const other = { ...VIDEO_ASSET, id: add.getAssetId(), name: 'same id, other project' };
    editor.media.setAssets({ assets: [other] });
    const { id: _id, ...element } = video('x', 0, 2);
    editor.timeline.insertElement({ element: { ...element, mediaId: other.id } as never, placement: { mode: 'explicit', trackId: tracksOf(editor).main.id } });
    editor.project.updateSettings({ settings: { fps: { numerator: 120, denominator: 1 } }, pushHistory: false });

    reject(new Error('disk gone'));
    expect((await settleMediaSave(editor, add)).ok).toBe(false);
    expect(editor.project.getActive().metadata.name).toBe('Other');
    expect(editor.media.getAssets()).toEqual([other]);
    expect(tracksOf(editor).main.elements).toHaveLength(1);
    expect(editor.project.getActive().settings.fps).toEqual({ numerator: 120, denominator: 1 });
  });

  it('a failure that arrives after its project was left takes its clips out of that stored project', async () => {
    const { editor, lifecycle, storage } = buildStoredEditor();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const id = await lifecycle.createNewProject({ name: 'A' });
    let reject: (error: Error) => void = () => {};
    vi.spyOn(storage, 'saveMediaAsset').mockReturnValueOnce(new Promise((_resolve, fail) => (reject = fail)));
    const add = addWithClip(editor);
    // The person's project is left (saved with the clip) while the medium's bytes are still being stored.
    await lifecycle.createNewProject({ name: 'B' });
    const storedClips = async () => (await storage.loadProject({ id }))!.scenes[0].tracks.main.elements.map((e) => (e as { mediaId?: string }).mediaId);
    expect(await storedClips()).toEqual([add.getAssetId()]);

    reject(new Error('disk gone'));
    expect((await settleMediaSave(editor, add)).ok).toBe(false);
    expect(await storedClips()).toEqual([]);
    expect(editor.project.getActive().metadata.name).toBe('B');
  });
});

describe('an added asset undone while its bytes are still being stored', () => {
  it('is not stored by the save in flight, and a redo meanwhile stores it after the deletion', async () => {
    const { editor, lifecycle, storage, editorStorage } = buildStoredEditor();
    const id = await lifecycle.createNewProject({ name: 'A' });
    const file = new File(['png'], 'a.png', { type: 'image/png' });
    const held: Array<() => void> = [];
    const save = storage.saveMediaAsset.bind(storage);
    // The store takes its time with every asset's bytes until the test lets each one through.
    vi.spyOn(storage, 'saveMediaAsset').mockImplementation((args) => new Promise<void>((resolve) => held.push(() => resolve(save(args)))));
    const deletions = vi.spyOn(editorStorage, 'deleteMediaAsset');
    const stored = (add: AddMediaAssetCommand) => storage.loadMediaAsset({ projectId: id, id: add.getAssetId() });
    const add = () => {
      const command = new AddMediaAssetCommand({ projectId: id, asset: { type: 'image', name: 'a.png', file } });
      editor.command.execute({ command });
      return command;
    };

    const undone = add();
    editor.command.undo();
    expect(deletions).not.toHaveBeenCalled();
    held.shift()!();
    await expect(undone.savePromise).resolves.toEqual({ ok: true });
    await until(() => deletions.mock.calls.length === 1, 'the deletion after the save');
    await deletions.mock.results[0].value;
    expect(await stored(undone)).toBeNull();
    expect(editor.media.getAssets()).toEqual([]);

    // Undone and redone before its first save lands: the redo's save comes after the undo's deletion.
    const redone = add();
    editor.command.undo();
    editor.command.redo();
    vi.mocked(storage.saveMediaAsset).mockRestore();
    held.shift()!();
    await expect(redone.savePromise).resolves.toEqual({ ok: true });
    expect(deletions).toHaveBeenCalledTimes(2);
    expect((await stored(redone))?.name).toBe('a.png');
    expect(editor.media.getAssets().map((a) => a.id)).toEqual([redone.getAssetId()]);
  });
});
