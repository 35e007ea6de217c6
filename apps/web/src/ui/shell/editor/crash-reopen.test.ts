import { describe, expect, it, vi } from 'vitest';
import {
  NO_CRASH_RESTORE,
  PAGE_RELOADED_NOTICE_MS,
  createCrashNotice,
  pageReloadedText,
  type CrashRestore,
  type CrashShell,
} from '@/editor/ai-editing/automation/crash-restore';
import { buildStoredEditor } from '../../../../test/core/stored-editor';
import { createCrashReopen, crashReopenPlan } from './crash-reopen';

const crash = (projectId: string | null): CrashRestore => ({ projectId, afterCrash: true });

/** The desktop after a crash while `current` was open: every page is told it follows the crash until one says it told the person. */
function desktopAfterCrash(current: string | null): CrashShell & { toldCount: () => number } {
  let told = 0;
  return {
    ask: vi.fn(async () => ({ projectId: current, afterCrash: told === 0 })),
    told: async () => void (told += 1),
    toldCount: () => told,
  };
}

/** An editor over the page's storage with `names` stored as projects (by id), and a notice spy. */
async function pageWith(...names: string[]) {
  const toast = { error: vi.fn(), info: vi.fn() };
  const { editor, storage, lifecycle } = buildStoredEditor({ services: { toast } });
  const ids: string[] = [];
  for (const name of names) {
    editor.project.createNewProject({ name });
    await storage.saveProject({ project: editor.project.getActive() });
    ids.push(editor.project.getActive().metadata.id);
  }
  lifecycle.closeProject();
  return { editor, lifecycle, toast, ids };
}

describe('the editor route after a crash', () => {
  it.each([
    ['no crash: the address', 'a', NO_CRASH_RESTORE, { moved: false, told: false }, { kind: 'open', crash: null }],
    ['the restored project elsewhere: move there', 'a', crash('b'), { moved: false, told: false }, { kind: 'move', address: '/editor?project_id=b' }],
    ['the restored project here: open and tell', 'b', crash('b'), { moved: true, told: false }, { kind: 'open', crash: crash('b') }],
    ['moved once already: open what the address names', 'c', crash('b'), { moved: true, told: false }, { kind: 'open', crash: crash('b') }],
    ['no project was current: the address, and tell', 'a', crash(null), { moved: false, told: false }, { kind: 'open', crash: crash(null) }],
    ['told already: the address', 'a', crash('b'), { moved: false, told: true }, { kind: 'open', crash: null }],
  ] as const)('%s', (_case, address, restore, state, plan) => {
    expect(crashReopenPlan(address, restore, state)).toEqual(plan);
  });

  it('asks the desktop once per document, tells the person once, and then tells the desktop', async () => {
    const { editor, lifecycle, toast, ids } = await pageWith('代理的项目');
    const [agents] = ids;
    const desktop = desktopAfterCrash(agents);
    const reopening = createCrashReopen(createCrashNotice(desktop));
    expect(await reopening.plan('a')).toEqual({ kind: 'move', address: `/editor?project_id=${agents}` });
    expect(await reopening.plan(agents)).toEqual({ kind: 'open', crash: crash(agents) });

    await lifecycle.loadProject({ id: agents });
    reopening.tell(editor);
    reopening.tell(editor);
    expect(toast.info.mock.calls).toEqual([[pageReloadedText('代理的项目', true), { duration: PAGE_RELOADED_NOTICE_MS }]]);
    expect(desktop.toldCount()).toBe(1);
    // Later opens of the document follow their address.
    expect(await reopening.plan('c')).toEqual({ kind: 'open', crash: null });
    expect(desktop.ask).toHaveBeenCalledOnce();
  });

  it("when the runtime learnt of the crash and the person opened a project before it could tell, the editor route tells, naming the person's project", async () => {
    const { editor, lifecycle, toast, ids } = await pageWith('崩溃前的项目', '我点开的项目');
    const [before, clicked] = ids;
    const desktop = desktopAfterCrash(before);
    const notice = createCrashNotice(desktop);
    // The projects page's runtime asked first: it was to reopen the project that was current...
    expect(await notice.restore()).toEqual(crash(before));
    // ...and the person's click on another card reached the editor route first: it opens that one, no move.
    const reopening = createCrashReopen(notice);
    expect(await reopening.plan(clicked)).toEqual({ kind: 'open', crash: null });
    await lifecycle.loadProject({ id: clicked });
    reopening.tell(editor);
    // The runtime's opening ends later: nothing is said twice.
    notice.tell(editor);
    expect(toast.info.mock.calls).toEqual([[pageReloadedText('我点开的项目', false), { duration: PAGE_RELOADED_NOTICE_MS }]]);
    expect(desktop.toldCount()).toBe(1);
  });

  it('a document that learnt of the crash and went away before telling leaves the notice to the next one', async () => {
    const { editor, lifecycle, toast, ids } = await pageWith('崩溃前的项目');
    const desktop = desktopAfterCrash(ids[0]);
    const gone = createCrashReopen(createCrashNotice(desktop));
    expect(await gone.plan(ids[0])).toEqual({ kind: 'open', crash: crash(ids[0]) });
    // Before its project opened, a load replaced that document: it never told.
    const next = createCrashReopen(createCrashNotice(desktop));
    expect(await next.plan(ids[0])).toEqual({ kind: 'open', crash: crash(ids[0]) });
    // Without an open project nothing is said, and the notice stays owed.
    next.tell(editor);
    await lifecycle.loadProject({ id: ids[0] });
    next.tell(editor);
    expect(toast.info.mock.calls).toEqual([[pageReloadedText('崩溃前的项目', true), { duration: PAGE_RELOADED_NOTICE_MS }]]);
    expect(desktop.toldCount()).toBe(1);
  });
});
