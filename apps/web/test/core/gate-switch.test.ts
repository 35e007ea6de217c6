// A switch and 退出项目 at the gate, over the real editor, lifecycle and storage: how long they wait for
// the person's gesture (the lifecycle's bound, or less for an agent whose caller waits less), that a
// gesture still held is cancelled and the person or the agent told, that an open of the open project
// is no switch, and that 退出项目 holds agents' writes until the project is closed.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AGENT_WAIT_MS } from '@/editor/core/interaction';
import { SWITCH_WORK_MS } from '@/editor/lifecycle/project-switch';
import { AGENTS_CLIP, clipsOf, clipsOfProject, heldProject, personsProject } from './persons-project';
import { settled, until } from '../wait';

afterEach(() => vi.useRealTimers());

describe("a switch past the person's held gesture", () => {
  it("the person's own switch waits the lifecycle's bound, then cancels the gesture and says so", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { editor, lifecycle, info, cancelled, id } = await heldProject();
    lifecycle.gestureWaitMs = 4_000;
    const creating = lifecycle.createNewProject({ name: '另一个' });
    await vi.advanceTimersByTimeAsync(3_999);
    expect([cancelled.mock.calls.length, editor.project.getActive().metadata.id]).toEqual([0, id]);
    await vi.advanceTimersByTimeAsync(1);
    const other = await creating;
    expect([cancelled.mock.calls.length, editor.project.getActive().metadata.id]).toEqual([1, other]);
    expect(info.mock.calls).toEqual([['正在打开另一个项目，未完成的拖动已取消']]);
  });

  it("an agent's switch waits no longer than its caller leaves room for, and tells the agent (not the person) what it ended", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { editor, lifecycle, info, cancelled } = await heldProject();
    const onEnded = vi.fn();
    const creating = lifecycle.createNewProject({ name: '代理的项目', onEnded, answerBy: Date.now() + SWITCH_WORK_MS + 2_000 });
    await vi.advanceTimersByTimeAsync(1_999);
    expect(cancelled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    const created = await creating;
    expect([cancelled.mock.calls.length, editor.project.getActive().metadata.id]).toEqual([1, created]);
    expect(onEnded.mock.calls).toEqual([[{ gesture: true, kept: [], dropped: [], notKept: [] }]]);
    expect(info).not.toHaveBeenCalled();
  });

  it("an agent's switch whose last save outlasts its caller's wait, with no field open, is refused and leaves the person's project open with their edit", async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    await editor.save.flush();
    lifecycle.gestureWaitMs = 0;
    // While the new project's record is written the person changes theirs, and from then the disk is slow.
    let storeNow = () => {};
    const slow = new Promise<void>((resolve) => (storeNow = resolve));
    let diskSlow = false;
    const save = storage.saveProject.bind(storage);
    vi.spyOn(storage, 'saveProject').mockImplementation(async (args) => {
      if (args.project.metadata.id !== id) {
        editor.project.updateSettings({ settings: { background: { type: 'color', color: '#ff0000' } } });
        diskSlow = true;
      } else if (diskSlow) await slow;
      return save(args);
    });
    let code: string | undefined;
    void lifecycle.createNewProject({ name: '代理的', answerBy: Date.now() + 1_500 }).catch((e: { code?: string }) => (code = e.code));
    await until(() => code !== undefined, "the agent's switch refused at its caller's deadline");
    expect([code, editor.project.getActive().metadata.id, editor.project.getActive().settings.background]).toEqual(['project_busy', id, { type: 'color', color: '#ff0000' }]);
    storeNow();
  });

  it('a switch with nothing in flight ends nothing and tells nobody', async () => {
    const { lifecycle, editor, info, cancelled } = await heldProject();
    editor.interaction.cancel();
    cancelled.mockClear();
    const onEnded = vi.fn();
    await lifecycle.createNewProject({ name: '另一个', onEnded });
    expect(onEnded.mock.calls).toEqual([[{ gesture: false, kept: [], dropped: [], notKept: [] }]]);
    expect(info).not.toHaveBeenCalled();
  });
});

describe('an open of the project already open', () => {
  it('is no switch: the held gesture and media coming in stay, the unsaved edit is stored, and only the undo history starts afresh', async () => {
    const { editor, lifecycle, storage, id, cancelled } = await heldProject();
    const intake = editor.interaction.beginIntake();
    editor.timeline.updateElements({ updates: [{ trackId: 'ov', elementId: 'a', patch: { name: '改过' } }] });
    expect(editor.command.canUndo()).toBe(true);
    await lifecycle.loadProject({ id, keepIfOpen: true });
    expect([cancelled.mock.calls.length, editor.interaction.hasGesture(), intake.isCurrent(), editor.command.canUndo()]).toEqual([0, true, true, false]);
    const stored = await storage.loadProject({ id });
    expect(stored?.scenes[0].tracks.overlay[0]?.elements[0]?.name).toBe('改过');
    intake.end();
  });

  it('without keepIfOpen is read again from storage as any switch: the held gesture is cancelled and the person told', async () => {
    const { editor, lifecycle, id, cancelled, info } = await heldProject();
    lifecycle.gestureWaitMs = 0;
    await lifecycle.loadProject({ id });
    expect([cancelled.mock.calls.length, editor.interaction.hasGesture(), editor.project.getActive().metadata.id]).toEqual([1, false, id]);
    expect(info.mock.calls).toEqual([['正在打开另一个项目，未完成的拖动已取消']]);
  });

  it('with no project open is an open like any other', async () => {
    const { editor, lifecycle, id } = await personsProject();
    await editor.save.flush();
    lifecycle.closeProject();
    await lifecycle.loadProject({ id, keepIfOpen: true });
    expect(editor.project.getActive().metadata.id).toBe(id);
    expect(clipsOf(editor)).toEqual([['a', 0, 2]]);
  });
});

describe('退出项目', () => {
  it("waits for the gesture at most the bound, cancels it, and holds an agent's write until the project is closed, which then refuses it", async () => {
    const { editor, lifecycle, storage, bridge, id, cancelled } = await heldProject();
    await editor.save.flush();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    lifecycle.gestureWaitMs = 2_000;
    const exiting = lifecycle.prepareExit();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(cancelled).toHaveBeenCalledTimes(1);
    const writing = bridge.applyTimeline(AGENTS_CLIP);
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS * 2);
    await exiting;
    expect(await settled(writing)).toBe(false);
    lifecycle.closeProject();
    await expect(writing).rejects.toMatchObject({ code: 'project_mismatch' });
    expect(clipsOfProject(await storage.loadProject({ id }))).toEqual([['a', 0, 2]]);
  });
});
