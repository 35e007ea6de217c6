import { describe, expect, it, vi } from 'vitest';
import { NO_CRASH_RESTORE, PAGE_RELOADED_NOTICE_MS, pageReloadedText, type CrashRestore } from '@/editor/ai-editing/automation/crash-restore';
import { buildStoredEditor } from '../../../../test/core/stored-editor';
import { createCrashReopen, crashReopenPlan } from './crash-reopen';

const crash = (projectId: string | null): CrashRestore => ({ projectId, afterCrash: true });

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

  it('asks the desktop once per document and tells the person once', async () => {
    const ask = vi.fn(async () => crash('b'));
    const reopening = createCrashReopen(ask);
    expect(await reopening.plan('a')).toEqual({ kind: 'move', address: '/editor?project_id=b' });
    const plan = await reopening.plan('b');
    expect(plan).toEqual({ kind: 'open', crash: crash('b') });

    const toast = { error: vi.fn(), info: vi.fn() };
    const { editor, storage } = buildStoredEditor({ services: { toast } });
    editor.project.createNewProject({ name: '代理的项目' });
    await storage.saveProject({ project: editor.project.getActive() });
    const opened = { projectId: editor.project.getActive().metadata.id, afterCrash: true };
    reopening.tell(editor, opened);
    reopening.tell(editor, opened);
    expect(toast.info.mock.calls).toEqual([[pageReloadedText('代理的项目', true), { duration: PAGE_RELOADED_NOTICE_MS }]]);
    // Later opens of the document follow their address.
    expect(await reopening.plan('c')).toEqual({ kind: 'open', crash: null });
    expect(ask).toHaveBeenCalledOnce();
  });
});
