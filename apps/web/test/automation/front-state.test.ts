// The document's bridge front as the desktop sees it: which backend answers (and the status saying
// "ready" only while one can), the fallback's hand-over used once, the project agents' calls land in,
// and the project the page reopens after a crash of its web process, with the notice that says so.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { registerZentuAiBridge, type ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { documentFront, type FallbackBackend } from '@/editor/ai-editing/automation/bridge-front';
import { PROJECT_ID_KEY } from '@/editor/ai-editing/automation/bridge-window';
import { BRIDGE_HOLD_MS } from '@/editor/ai-editing/automation/bridge-methods.generated';
import { NO_CRASH_RESTORE, PAGE_RELOADED_NOTICE_MS, createCrashNotice, pageReloadedText } from '@/editor/ai-editing/automation/crash-restore';
import { startZentuAgentRuntime, STANDBY_PROJECT_NAME } from '@/editor/ai-editing/automation/runtime';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildNewProject } from '@/model/project/scenes';
import { buildStoredEditor } from '../core/stored-editor';
import { installWindow, until } from './helpers';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** A fallback that answers the projects list and the current project, and hands `projectId` over. */
function stubFallback(projectId: string | null, written: string[] = []): FallbackBackend & { handOver: ReturnType<typeof vi.fn> } {
  return {
    listProjects: async () => [],
    getCurrentProject: async () => ({ id: projectId, name: 'fallback project', bridgeMode: 'fallback_indexeddb' }),
    handOver: vi.fn(() => ({ projectId, written })),
  };
}

const runtimeOptions = { shellCheckIntervalMs: 1, prepare: async () => {}, settle: async () => {} };

describe('the backend that answers', () => {
  it('is the store, then the fallback once the hold has passed, then the editor; with none the status is not ready', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const win = installWindow({ invoke: async () => null });
    const front = documentFront({ listProjects: async () => [] });
    expect([front.state(), win.__ZENTU_AI_BRIDGE_STATUS__]).toEqual([{ backend: 'store', projectId: null }, 'ready']);

    // Given the fallback, the store still answers while calls wait the hold for an editor.
    const fallback = stubFallback('fallback-project');
    front.attachFallback(fallback);
    expect([front.state().backend, win.__ZENTU_AI_BRIDGE_STATUS__]).toEqual(['store', 'ready']);
    const served = (front.bridge.getCurrentProject as () => Promise<{ id: string }>)();
    await vi.advanceTimersByTimeAsync(BRIDGE_HOLD_MS + 200);
    expect((await served).id).toBe('fallback-project');
    expect(front.state()).toEqual({ backend: 'fallback', projectId: 'fallback-project' });
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('fallback_indexeddb_ready');
    vi.useRealTimers();

    // An editor attaches: nothing answers until its bridge is built, then the editor does.
    const { editor } = buildStoredEditor();
    editor.project.createNewProject({ name: '编辑器的项目' });
    let build!: () => void;
    const built = new Promise<void>((resolve) => (build = resolve));
    const attachment = front.attachEditor({
      load: async () => {
        await built;
        return (await import('@/editor/ai-editing/automation/bridge')).createZentuAiBridge({ editor });
      },
      on: () => () => {},
    });
    expect([front.state().backend, win.__ZENTU_AI_BRIDGE_STATUS__]).toEqual(['store', 'ready']);
    build();
    await until(() => front.state().backend === 'editor');
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('ready');

    // Detached, with the store closed and the fallback handed over, nothing can answer.
    attachment.detach();
    expect([front.state().backend, win.__ZENTU_AI_BRIDGE_STATUS__]).toEqual([null, 'loading']);
    // A failed start stays failed until an editor serves again.
    win.__ZENTU_AI_BRIDGE_STATUS__ = 'failed';
    win.__ZENTU_AI_BRIDGE_ERROR__ = 'boom';
    front.refreshStatus();
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('failed');
    registerZentuAiBridge({ editor });
    await until(() => front.state().backend === 'editor');
    expect([win.__ZENTU_AI_BRIDGE_STATUS__, win.__ZENTU_AI_BRIDGE_ERROR__]).toEqual(['ready', null]);
    // The project agents' calls land in is the page's own once it has announced one; once the
    // person has left it, none (not the one the fallback once made current).
    expect(front.state().projectId).toBe(editor.project.getActive().metadata.id);
    editor.lifecycle.closeProject();
    expect(front.state().projectId).toBeNull();
  });
});

describe("the fallback's hand-over", () => {
  it('goes to the first attachment only: a later attach reads nothing again and a later start opens the standby project', async () => {
    const { editor, storage } = buildStoredEditor();
    const agents = buildNewProject({ name: '代理的项目' });
    await storage.saveProject({ project: agents });
    const win = installWindow({ invoke: async () => null });
    const fallback = stubFallback(agents.metadata.id, [agents.metadata.id]);
    win.zentuAI = fallback;

    let stop = startZentuAgentRuntime({ editor, ...runtimeOptions });
    await until(() => editor.project.getActiveOrNull() !== null);
    expect(editor.project.getActive().metadata.id).toBe(agents.metadata.id);
    stop();

    // The person opens the agent's project on the editor route: the registration attaches again
    // and does not read the project the fallback once wrote a second time.
    const reads = vi.spyOn(editor.lifecycle, 'loadProject');
    const detach = registerZentuAiBridge({ editor });
    const front = win.zentuAI as ZentuAiBridge;
    expect((await front.getCurrentProject()).id).toBe(agents.metadata.id);
    expect(reads).not.toHaveBeenCalled();
    detach();
    editor.lifecycle.closeProject();

    // Back on the projects page: the start opens the standby project, not the fallback's old one.
    stop = startZentuAgentRuntime({ editor, ...runtimeOptions });
    await until(() => editor.project.getActiveOrNull() !== null);
    expect(editor.project.getActive().metadata.name).toBe(STANDBY_PROJECT_NAME);
    expect(fallback.handOver).toHaveBeenCalledOnce();
    stop();
  });
});

describe('after a crash of the web process', () => {
  const toasts = () => ({ error: vi.fn(), info: vi.fn() });
  // The runtime has opened its project and announced it.
  const announced = (editor: EditorCore) =>
    until(() => editor.project.getActiveOrNull() !== null && (window as unknown as Record<string, unknown>)[PROJECT_ID_KEY] === editor.project.getActive().metadata.id);

  it('the page reopens the project that was current, ahead of the standby project, and says so once', async () => {
    const toast = toasts();
    const { editor, storage } = buildStoredEditor({ services: { toast } });
    const standby = buildNewProject({ name: STANDBY_PROJECT_NAME });
    const before = buildNewProject({ name: '崩溃前的项目' });
    for (const project of [standby, before]) await storage.saveProject({ project });
    const asked: string[] = [];
    // The desktop says the page follows a crash until a page says it told the person.
    installWindow({
      invoke: async (command) => {
        asked.push(command);
        return command === 'bridge_restore_project' ? { projectId: before.metadata.id, afterCrash: !asked.includes('bridge_crash_told') } : null;
      },
    });
    const crashNotice = createCrashNotice();
    let stop = startZentuAgentRuntime({ editor, ...runtimeOptions, crashNotice });
    await announced(editor);
    expect(editor.project.getActive().metadata.id).toBe(before.metadata.id);
    expect(toast.info.mock.calls).toEqual([[pageReloadedText('崩溃前的项目', true), { duration: PAGE_RELOADED_NOTICE_MS }]]);
    await until(() => asked.includes('bridge_crash_told'));
    expect(asked.indexOf('bridge_restore_project')).toBeLessThan(asked.indexOf('bridge_crash_told'));
    stop();

    // The person leaves it: the next start asks again, reopens it, and tells nobody twice.
    editor.lifecycle.closeProject();
    stop = startZentuAgentRuntime({ editor, ...runtimeOptions, crashNotice });
    await announced(editor);
    expect(asked.filter((command) => command === 'bridge_restore_project')).toHaveLength(2);
    expect(toast.info).toHaveBeenCalledOnce();
    stop();
  });

  it.each([
    ['a project the fallback made current in the new document', 'fallback', '代理的项目', pageReloadedText('代理的项目', false)],
    ['the standby project when the crashed one is no longer stored', 'gone', STANDBY_PROJECT_NAME, pageReloadedText(STANDBY_PROJECT_NAME, false)],
    ['the standby project outside the shell', 'none', STANDBY_PROJECT_NAME, null],
  ])('opens %s', async (_what, kind, expected, notice) => {
    const toast = toasts();
    const { editor, storage } = buildStoredEditor({ services: { toast } });
    const agents = buildNewProject({ name: '代理的项目' });
    const before = buildNewProject({ name: '崩溃前的项目' });
    for (const project of [agents, before]) await storage.saveProject({ project });
    const win = installWindow({ invoke: async () => null });
    if (kind === 'fallback') win.zentuAI = stubFallback(agents.metadata.id);
    const ask = async () =>
      kind === 'none' ? NO_CRASH_RESTORE : { projectId: kind === 'gone' ? 'no-such-project' : before.metadata.id, afterCrash: true };
    const stop = startZentuAgentRuntime({ editor, ...runtimeOptions, crashNotice: createCrashNotice({ ask, told: async () => {} }) });
    await announced(editor);
    expect(editor.project.getActive().metadata.name).toBe(expected);
    expect(toast.info.mock.calls).toEqual(notice ? [[notice, { duration: PAGE_RELOADED_NOTICE_MS }]] : []);
    stop();
  });
});
