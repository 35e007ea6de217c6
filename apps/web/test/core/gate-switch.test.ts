// A switch and 退出项目 at the gate, over the real editor, lifecycle and storage: how long they wait for
// the person's gesture (the lifecycle's bound, or less for an agent whose caller waits less), that a
// gesture still held is cancelled and the person or the agent told, that an open of the open project
// is no switch, and that 退出项目 holds agents' writes until the project is closed.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AGENT_WAIT_MS } from '@/editor/core/interaction';
import { SWITCH_WORK_MS } from '@/editor/lifecycle/project-switch';
import { buildNewProject } from '@/model/project/scenes';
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

describe("an agent's switch its caller stopped waiting for before it committed", () => {
  /**
   * The person's stored project and another stored one; the next record the switch writes or reads
   * of the project it goes to (a create's new record, an open's read) is held until `letGo`.
   */
  async function heldAtTheNextProject() {
    const page = await heldProject();
    page.editor.interaction.cancel();
    page.cancelled.mockClear();
    await page.editor.save.flush();
    const other = buildNewProject({ name: '另一个' });
    await page.storage.saveProject({ project: other });
    let letGo!: () => void;
    const held = new Promise<void>((resolve) => (letGo = resolve));
    let holding = false;
    const hold = async () => {
      holding = true;
      await held;
    };
    const save = page.storage.saveProject.bind(page.storage);
    vi.spyOn(page.storage, 'saveProject').mockImplementation(async (args) => {
      if (args.project.metadata.id !== page.id && args.project.metadata.id !== other.metadata.id) await hold();
      return save(args);
    });
    // An open reads the record first to refuse an unknown id, then again as it opens it.
    const load = page.storage.loadProject.bind(page.storage);
    let reads = 0;
    vi.spyOn(page.storage, 'loadProject').mockImplementation(async (args) => {
      if (args.id === other.metadata.id && ++reads === 2) await hold();
      return load(args);
    });
    const names = async () => (await page.storage.loadAllProjectsMetadata({ cards: false })).map((m) => m.name).sort();
    return { ...page, otherId: other.metadata.id, holding: () => holding, letGo, names };
  }

  const codeOf = (switching: Promise<unknown>) => switching.then(() => 'opened', (error: { code?: string }) => error.code);

  it.each([
    ['a create', (page: Awaited<ReturnType<typeof heldAtTheNextProject>>, road: { answerBy: number; signal?: AbortSignal }) => page.bridge.createProject({ name: '代理的' }, road)],
    ['an open', (page: Awaited<ReturnType<typeof heldAtTheNextProject>>, road: { answerBy: number; signal?: AbortSignal }) => page.bridge.openProject({ id: page.otherId }, road)],
  ])("%s, with no field open, whose caller's time runs out while it reaches the next project is refused, and opens and keeps nothing", async (_what, switchTo) => {
    const page = await heldAtTheNextProject();
    const { editor, id, info, names } = page;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const answer = codeOf(switchTo(page, { answerBy: Date.now() + 1_500 }));
    await until(page.holding, 'the next project reached', { step: () => vi.advanceTimersByTimeAsync(0) });
    await vi.advanceTimersByTimeAsync(1_500);
    page.letGo();
    expect(await answer).toBe('project_busy');
    expect([editor.project.getActive().metadata.id, clipsOf(editor), info.mock.calls]).toEqual([id, [['a', 0, 2]], []]);
    expect(await names()).toEqual(['另一个', '我的项目'].sort());
    // The switch is over: the person's project takes their edits and stores them.
    editor.timeline.updateElements({ updates: [{ trackId: 'ov', elementId: 'a', patch: { name: '改过' } }] });
    await editor.save.flush();
    expect((await page.storage.loadProject({ id }))?.scenes[0].tracks.overlay[0]?.elements[0]?.name).toBe('改过');
  });

  it('a create the desktop gives up on (its road aborted) while it stores the new project is refused, and opens and keeps nothing', async () => {
    const page = await heldAtTheNextProject();
    const engine = new AbortController();
    const answer = codeOf(page.bridge.createProject({ name: '代理的' }, { answerBy: Date.now() + 60_000, signal: engine.signal }));
    await until(page.holding, "the new project's store");
    engine.abort(new Error('its caller gave up'));
    page.letGo();
    expect(await answer).toBe('project_busy');
    expect([page.editor.project.getActive().metadata.id, await page.names()]).toEqual([page.id, ['另一个', '我的项目'].sort()]);
  });

  it("one whose caller's time is up before its turn comes cancels none of the person's gesture", async () => {
    const { editor, lifecycle, id, cancelled, info } = await heldProject();
    const onEnded = vi.fn();
    await expect(lifecycle.createNewProject({ name: '代理的', onEnded, answerBy: Date.now() - 1 })).rejects.toMatchObject({ code: 'project_busy' });
    expect([cancelled.mock.calls.length, editor.interaction.hasGesture(), editor.project.getActive().metadata.id]).toEqual([0, true, id]);
    expect([onEnded.mock.calls, info.mock.calls]).toEqual([[], []]);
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
  it("waits for the gesture at most the bound, cancels it saying so, and holds an agent's write until the project is closed, which then refuses it", async () => {
    const { editor, lifecycle, storage, bridge, id, cancelled, info } = await heldProject();
    await editor.save.flush();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    lifecycle.gestureWaitMs = 2_000;
    const exiting = lifecycle.prepareExit();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(cancelled).toHaveBeenCalledTimes(1);
    // Told as it is cancelled: the project may yet stay open (its save refused), the drag gone.
    expect(info.mock.calls).toEqual([['正在退出项目，未完成的拖动已取消']]);
    const writing = bridge.applyTimeline(AGENTS_CLIP);
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS * 2);
    await exiting;
    expect(await settled(writing)).toBe(false);
    lifecycle.closeProject();
    await expect(writing).rejects.toMatchObject({ code: 'project_mismatch' });
    expect(clipsOfProject(await storage.loadProject({ id }))).toEqual([['a', 0, 2]]);
  });
});
