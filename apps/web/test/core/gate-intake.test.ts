// Media the person takes in, as one operation at the gate, over the real editor and storage: what
// finishes after the open project changed lands nowhere (its object URLs let go, the person told
// once), what finishes while a switch or 退出项目 that then fails holds the project lands in it, and
// the intake holds agents until its last store has settled, however the taking ends.
import { File as NodeFile } from 'node:buffer';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AddMediaAssetCommand } from '@/editor/commands/media/media-commands';
import { MediaIntake, takeIn } from '@/editor/media/intake';
import { leaveEditor } from '@/ui/shell/editor/exit-project';
import { settled, until } from '../wait';
import { buildStoredEditor } from './stored-editor';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function project() {
  const error = vi.fn();
  const setup = buildStoredEditor({ services: { toast: { error } } });
  const id = await setup.lifecycle.createNewProject({ name: '我的项目' });
  const revoked = vi.spyOn(setup.editor.services.media, 'revokeObjectUrl').mockImplementation(() => {});
  return { ...setup, id, error, revoked };
}

describe('media taken in', () => {
  it('land only in the project they came in with: after a switch none lands, nor once that project is opened again; their URLs are let go and the person is told once', async () => {
    const { editor, lifecycle, error, revoked, id } = await project();
    const intake = new MediaIntake(editor);
    expect(await intake.mayLand([{ url: 'blob:early' }])).toBe(true);
    expect(revoked).not.toHaveBeenCalled();
    // The person switches without waiting for their media.
    lifecycle.gestureWaitMs = 0;
    await lifecycle.createNewProject({ name: '另一个' });
    expect(await intake.mayLand([{ url: 'blob:a' }, { url: undefined as unknown as string }, { url: 'blob:b' }])).toBe(false);
    expect(await intake.mayLand([{ url: 'blob:c' }])).toBe(false);
    expect(revoked.mock.calls).toEqual([['blob:a'], ['blob:b'], ['blob:c']]);
    expect(error.mock.calls).toEqual([['项目已切换，正在加入的素材没有保留']]);
    // Opened again, the project they came in with does not take them either: it was stored without them.
    await lifecycle.loadProject({ id });
    expect([editor.project.getActive().metadata.id, await intake.mayLand([{ url: 'blob:d' }])]).toEqual([id, false]);
    await intake.end();
  });

  it("coming in while an agent's switch that gave the project up is refused project_busy land in it once that is decided, untold", async () => {
    const { editor, lifecycle, storage, id, error } = await project();
    const intake = new MediaIntake(editor);
    // The disk takes the open project's last save longer than the agent's caller waits.
    let storeSlowly = () => {};
    const slow = new Promise<void>((resolve) => (storeSlowly = resolve));
    const save = storage.saveProject.bind(storage);
    vi.spyOn(storage, 'saveProject').mockImplementation(async (args) => {
      await slow;
      return save(args);
    });
    editor.project.updateSettings({ settings: { background: { type: 'color', color: '#ff0000' } } });
    lifecycle.gestureWaitMs = 0;
    const switching = lifecycle.createNewProject({ name: '代理的', answerBy: Date.now() + 100 }).catch((e: { code?: string }) => e.code);
    await until(() => !editor.interaction.inFlight().intake, 'the switch giving the project up');
    const landing = intake.mayLand([{ url: 'blob:late' }]);
    expect(await switching).toBe('project_busy');
    expect([await landing, editor.project.getActive().metadata.id]).toEqual([true, id]);
    expect(error).not.toHaveBeenCalled();
    storeSlowly();
    await intake.end();
  });

  it('coming in while 退出项目 stores the project, which the store refuses, land in it once that is decided, untold', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { editor, lifecycle, storage, id, error } = await project();
    const intake = new MediaIntake(editor);
    // The disk refuses the open project's last save once the test lets it answer.
    let answer = () => {};
    const answered = new Promise<void>((resolve) => (answer = resolve));
    vi.spyOn(storage, 'saveProject').mockImplementation(async () => {
      await answered;
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    editor.project.updateSettings({ settings: { background: { type: 'color', color: '#ff0000' } } });
    lifecycle.gestureWaitMs = 0;
    const leaving = leaveEditor(lifecycle, () => {});
    await until(() => !editor.interaction.isOpenToAgents(), '退出项目 giving the project up');
    const landing = intake.mayLand([{ url: 'blob:late' }]);
    answer();
    expect(await leaving).toMatchObject({ left: false });
    expect([await landing, editor.project.getActive().metadata.id]).toEqual([true, id]);
    expect(error.mock.calls.map(([title]) => title)).not.toContain('项目已切换，正在加入的素材没有保留');
    await intake.end();
  });

  it('cut by a switch, land nowhere at once while a later switch of the next project is still undecided, the person told', async () => {
    const { editor, lifecycle, storage, error, revoked } = await project();
    const intake = new MediaIntake(editor);
    lifecycle.gestureWaitMs = 0;
    const next = await lifecycle.createNewProject({ name: '另一个' });
    // The next project's own switch away hangs in its last save.
    let storeNow = () => {};
    const slow = new Promise<void>((resolve) => (storeNow = resolve));
    const save = storage.saveProject.bind(storage);
    const saving = vi.spyOn(storage, 'saveProject').mockImplementation(async (args) => {
      await slow;
      return save(args);
    });
    editor.project.updateSettings({ settings: { background: { type: 'color', color: '#ff0000' } } });
    const switching = lifecycle.createNewProject({ name: '第三个' });
    await until(() => saving.mock.calls.length > 0, "the next project's last save");
    const landing = intake.mayLand([{ url: 'blob:late' }]);
    const answeredAtOnce = await settled(landing);
    const seen = [editor.project.getActive().metadata.id, revoked.mock.calls.slice(), error.mock.calls.slice()];
    storeNow();
    await switching;
    expect([answeredAtOnce, await landing, ...seen]).toEqual([true, false, next, [['blob:late']], [['项目已切换，正在加入的素材没有保留']]]);
    await intake.end();
  });

  it("a switch that no longer waits for the person's taking-in still opens the next project only once the bytes that landed are stored", async () => {
    const { editor, lifecycle, id, storage } = await project();
    let storeNow = () => {};
    const slow = new Promise<void>((resolve) => (storeNow = resolve));
    const save = storage.saveMediaAsset.bind(storage);
    const saving = vi.spyOn(storage, 'saveMediaAsset').mockImplementation(async (args) => {
      await slow;
      return save(args);
    });
    const file = new NodeFile(['{}'], 'clip.mp4', { type: 'video/mp4' }) as unknown as File;
    const intake = new MediaIntake(editor);
    const add = new AddMediaAssetCommand({ projectId: id, asset: { name: 'clip.mp4', type: 'video', file, url: 'blob:clip', duration: 4 } });
    editor.command.execute({ command: add });
    let bytesStored = false;
    void intake.stored(add, { name: 'clip.mp4', size: 2 }).then(() => (bytesStored = true));
    lifecycle.gestureWaitMs = 0;
    let openedWhileStoring = false;
    const switching = lifecycle.createNewProject({ name: '另一个' }).then(() => (openedWhileStoring = !bytesStored));
    await until(() => saving.mock.calls.length > 0, 'the store of the bytes');
    expect(editor.project.getActive().metadata.id).toBe(id);
    storeNow();
    await switching;
    expect(openedWhileStoring).toBe(false);
    expect((await storage.loadAllMediaAssets({ projectId: id })).map((a) => a.name)).toEqual(['clip.mp4']);
    await intake.end();
  });

  it.each([
    ["an intake's store of them", 'saveMediaAsset', false],
    ["an undo's deletion of them", 'deleteMediaRecord', true],
  ] as const)('of a project the person left without saving, still being written (%s), hold back no save of the next project', async (_write, method, undo) => {
    const { editor, lifecycle, id, storage } = await project();
    const file = new NodeFile(['{}'], 'clip.mp4', { type: 'video/mp4' }) as unknown as File;
    const intake = new MediaIntake(editor);
    let writeNow = () => {};
    const hung = new Promise<void>((resolve) => (writeNow = resolve));
    const write = vi.fn();
    const hang = () => {
      const writer = storage as unknown as Record<typeof method, (args: unknown) => Promise<void>>;
      const real = writer[method].bind(storage);
      vi.spyOn(writer, method).mockImplementation(async (args) => {
        write();
        await hung;
        return real(args);
      });
    };
    if (!undo) hang();
    const add = new AddMediaAssetCommand({ projectId: id, asset: { name: 'clip.mp4', type: 'video', file, url: 'blob:clip', duration: 4 } });
    editor.command.execute({ command: add });
    const stored = intake.stored(add, { name: 'clip.mp4', size: 2 });
    if (undo) {
      await stored;
      hang();
      editor.command.undo();
    }
    await until(() => write.mock.calls.length > 0, 'the write of the bytes');
    // 退出项目's save was refused and the person left without saving: the project is closed as it is
    // stored. The next one opens while the write still hangs, well inside its bound (no timer runs).
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    lifecycle.closeProject();
    let next: string | undefined;
    void lifecycle.createNewProject({ name: '另一个' }).then((opened) => (next = opened));
    await until(() => next !== undefined, 'the next project opened');
    const answeredAtOnce = await settled(editor.interaction.mediaStored());
    vi.useRealTimers();
    writeNow();
    await intake.end();
    expect([editor.project.getActive().metadata.id, answeredAtOnce]).toEqual([next, true]);
  });

  it("coming into a project left without saving still hold agents there once it is open again, though an agent's call waited out a gesture in between", async () => {
    const { editor, lifecycle, id } = await project();
    const intake = new MediaIntake(editor);
    // 退出项目's save was refused and the person left without saving while their media were still read.
    lifecycle.closeProject();
    await lifecycle.createNewProject({ name: '另一个' });
    const gesture = editor.interaction.openSession({ kind: 'gesture' });
    expect(await editor.interaction.agentTurn({ limitMs: 0 }, () => 'written')).toBe('written');
    gesture.cancel();
    await lifecycle.loadProject({ id });
    expect([editor.project.getActive().metadata.id, editor.interaction.inFlight().intake, await intake.mayLand()]).toEqual([id, true, true]);
    await intake.end();
    expect(editor.interaction.isIdle()).toBe(true);
  });

  it('taken in while no project is open land nowhere', async () => {
    const { editor, lifecycle, error } = await project();
    lifecycle.closeProject();
    const intake = new MediaIntake(editor);
    expect([intake.projectId, await intake.mayLand()]).toEqual([null, false]);
    expect(error).toHaveBeenCalledTimes(1);
    await intake.end();
  });

  it('hold agents until every store has settled, and end however the taking ends', async () => {
    const { editor, id, storage } = await project();
    const file = new NodeFile(['{}'], 'clip.mp4', { type: 'video/mp4' }) as unknown as File;
    let add!: AddMediaAssetCommand;
    let storeSettled = false;
    const taking = takeIn(editor, async (intake) => {
      add = new AddMediaAssetCommand({ projectId: id, asset: { name: 'clip.mp4', type: 'video', file, url: 'blob:clip', duration: 4 } });
      editor.command.execute({ command: add });
      void intake.stored(add, { name: 'clip.mp4', size: 2 }).then(() => (storeSettled = true));
      return 'placed';
    });
    // Until the bytes are stored the intake is in flight, though the taking has answered.
    let heldWhileStoring = true;
    while (!storeSettled) {
      if (!editor.interaction.inFlight().intake) heldWhileStoring = false;
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await expect(taking).resolves.toBe('placed');
    expect([heldWhileStoring, editor.interaction.isIdle()]).toEqual([true, true]);
    expect((await storage.loadAllMediaAssets({ projectId: id })).map((a) => a.name)).toEqual(['clip.mp4']);

    await expect(
      takeIn(editor, async () => {
        expect(editor.interaction.inFlight().intake).toBe(true);
        throw new Error('unreadable');
      }),
    ).rejects.toThrow('unreadable');
    expect(editor.interaction.isIdle()).toBe(true);
  });
});
