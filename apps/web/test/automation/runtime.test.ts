import { afterEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_FULL_TEXT } from '@/editor/storage/storage-failure';
import {
  bootstrapZentuAiBridgeRuntime,
  notifyZentuAiProjectLoaded,
  registerZentuAiBridge,
  type ZentuAiBridge,
} from '@/editor/ai-editing/automation/bridge';
import { isEditorRoute, startZentuAgentRuntime, STANDBY_PROJECT_NAME } from '@/editor/ai-editing/automation/runtime';
import { EditorCore } from '@/editor/core/editor-core';
import { getAppApiUrl, getAppWebSocketUrl, getCloudOrigin, fetchCloud, CloudUnavailableError } from '@/editor/services/cloud/app-api';
import { buildStoredEditor } from '../core/stored-editor';
import type { createFakeOPFS } from '../storage/fake-opfs';
import { installWindow, recordWindowEvents, setupBridgeEditor, until } from './helpers';
import { engineInternals } from '../engine/load-engine';
import { documentFront } from '@/editor/ai-editing/automation/bridge-front';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
});

describe('registration on the window', () => {
  it('publishes the front once, resolving the pending readiness promise; registrations attach and detach editors behind it', async () => {
    const win = installWindow();
    const editor = setupBridgeEditor();
    bootstrapZentuAiBridgeRuntime();
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('loading');
    const pending = win.zentuAIReady as Promise<ZentuAiBridge>;
    const readyEvents: unknown[] = [];
    win.addEventListener('zentuAIReady', (e) => readyEvents.push((e as CustomEvent).detail));

    const detachFirst = registerZentuAiBridge({ editor });
    const front = win.zentuAI as ZentuAiBridge;
    expect(await pending).toBe(front);
    expect(win.vistrelAI).toBe(front);
    // Ready once the editor's bridge is built, a few turns later.
    await until(() => win.__ZENTU_AI_BRIDGE_STATUS__ === 'ready');
    expect(win.__ZENTU_AI_BRIDGE_ERROR__).toBeNull();
    expect(readyEvents).toEqual([{ version: '1' }]);
    expect((await front.getCurrentProject()).name).toBe('Test');

    const other = buildStoredEditor().editor;
    other.project.createNewProject({ name: 'Other' });
    const detachSecond = registerZentuAiBridge({ editor: other });
    expect(win.zentuAI).toBe(front);
    expect(await (win.zentuAIReady as Promise<ZentuAiBridge>)).toBe(front);
    // Detaching the older registration leaves the newer one serving.
    detachFirst();
    expect((await front.getCurrentProject()).name).toBe('Other');

    // With none attached the front stays, no longer ready, and a call waits for the next registration.
    detachSecond();
    expect(win.zentuAI).toBe(front);
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('loading');
    const waiting = front.getCurrentProject() as unknown as Promise<{ name: string }>;
    let answered = false;
    void waiting.then(() => (answered = true));
    await new Promise((r) => setTimeout(r, 20));
    expect(answered).toBe(false);
    registerZentuAiBridge({ editor });
    expect((await waiting).name).toBe('Test');
    expect(readyEvents).toHaveLength(1);
  });

  it('dispatches ready and projectLoaded, and projectChanged only when the project differs from the last loaded', () => {
    const win = installWindow();
    const editor = setupBridgeEditor();
    const events = recordWindowEvents(win);
    registerZentuAiBridge({ editor });
    registerZentuAiBridge({ editor });
    expect(events).toEqual(['ready:Test', 'projectLoaded:Test', 'ready:Test', 'projectLoaded:Test']);
    editor.project.createNewProject({ name: 'Other' });
    events.length = 0;
    registerZentuAiBridge({ editor });
    expect(events).toEqual(['ready:Other', 'projectChanged:Other', 'projectLoaded:Other']);
  });

  it('on() takes two arguments or a record, keeps its listeners across registrations, and needs a listener', async () => {
    installWindow();
    const editor = setupBridgeEditor();
    const detach = registerZentuAiBridge({ editor });
    const bridge = (window as unknown as { zentuAI: ZentuAiBridge }).zentuAI;
    const twoArgs: string[] = [];
    const record: string[] = [];
    bridge.on('projectLoaded', (p) => twoArgs.push(p.project.name));
    const off = bridge.on({ event: 'projectLoaded', listener: (p: { project: { name: string } }) => record.push(p.project.name) });
    detach();
    registerZentuAiBridge({ editor });
    expect(twoArgs).toEqual(['Test']);
    expect(record).toEqual(['Test']);
    off();
    notifyZentuAiProjectLoaded({ editor, previousProjectId: null });
    expect(twoArgs).toEqual(['Test', 'Test']);
    expect(record).toEqual(['Test']);
    expect(() => bridge.on('projectLoaded')).toThrow('bridge.on requires a listener.');
    await vi.waitFor(() => expect(() => bridge.player.on('seek')).toThrow('player.on requires a listener.'));
  });

  it('bootstrap cleanup removes the readiness promise and status properties', () => {
    const win = installWindow();
    const cleanup = bootstrapZentuAiBridgeRuntime();
    expect(win.zentuAIReady).toBeInstanceOf(Promise);
    cleanup();
    expect('zentuAIReady' in win).toBe(false);
    expect('__ZENTU_AI_BRIDGE_STATUS__' in win).toBe(false);
  });
});

describe('root-layout start sequence', () => {
  function freshCore(opfs?: ReturnType<typeof createFakeOPFS>) {
    return buildStoredEditor({ opfs, fresh: !opfs }).editor;
  }

  it('outside the shell stays waiting_tauri after its checks and registers nothing', async () => {
    const win = installWindow();
    let looks = 0;
    Object.defineProperty(win, '__ZENTU_SHELL__', { get: () => void (looks += 1) });
    const editor = freshCore();
    const stop = startZentuAgentRuntime({ editor, shellCheckIntervalMs: 1, shellCheckLimit: 3, prepare: async () => {} });
    await until(() => looks >= 3, 'three looks for the shell');
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('waiting_tauri');
    expect(win.zentuAI).toBeUndefined();
    stop();
  });

  it('creates the standby project once, opens it on the next start, and dispatches events in order', async () => {
    const first = buildStoredEditor();
    await first.storage.saveProject({ project: (await import('@/model/project/scenes')).buildNewProject({ name: 'Someone else' }) });
    const win = installWindow({ invoke: async () => null });
    let editor = first.editor;
    const events = recordWindowEvents(win);
    let stop = startZentuAgentRuntime({ editor, shellCheckIntervalMs: 1, prepare: async () => {}, settle: async () => {} });
    await until(() => events.length === 4);
    expect(events).toEqual([
      `ready:${STANDBY_PROJECT_NAME}`,
      `projectLoaded:${STANDBY_PROJECT_NAME}`,
      `projectChanged:${STANDBY_PROJECT_NAME}`,
      `projectLoaded:${STANDBY_PROJECT_NAME}`,
    ]);
    const standbyId = editor.project.getActive().metadata.id;
    const front = win.zentuAI;
    stop();
    // The front stays for the document's life (not ready while no editor serves); the next start attaches to it.
    expect(win.zentuAI).toBe(front);
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('loading');

    editor = freshCore(first.opfs);
    stop = startZentuAgentRuntime({ editor, shellCheckIntervalMs: 1, prepare: async () => {}, settle: async () => {} });
    await until(() => editor.project.getActiveOrNull() !== null);
    expect(editor.project.getActive().metadata.id).toBe(standbyId);
    const names = (await first.storage.loadAllProjectsMetadata()).map((p) => p.name);
    expect(names.filter((name) => name === STANDBY_PROJECT_NAME)).toHaveLength(1);
    stop();
  });

  it('keeps the project the engine fallback made current, waiting for its running calls first', async () => {
    const { editor, storage } = buildStoredEditor();
    await storage.saveProject({ project: (await import('@/model/project/scenes')).buildNewProject({ name: STANDBY_PROJECT_NAME }) });
    const win = installWindow({ invoke: async () => null });
    const fallback = engineInternals().createIndexedDbFallbackBridge({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto }, async () => null);
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const front = documentFront();
    front.attachFallback({ ...fallback, createProject: async (args: unknown) => (await held, fallback.createProject(args)) });
    // The page's start failed, so the fallback serves at once; the agent's create is still writing
    // when the next start of the page takes over.
    win.__ZENTU_AI_BRIDGE_STATUS__ = 'failed';
    const created = (front.bridge.createProject as (args: unknown) => Promise<{ id: string }>)({ name: 'Agent project' });
    await new Promise((r) => setTimeout(r, 5));
    const stop = startZentuAgentRuntime({ editor, shellCheckIntervalMs: 1, prepare: async () => {}, settle: async () => {} });
    await new Promise((r) => setTimeout(r, 20));
    expect(editor.project.getActiveOrNull()).toBeNull();
    release();
    const summary = await created;
    await until(() => editor.project.getActiveOrNull() !== null);
    expect(editor.project.getActive().metadata.id).toBe(summary.id);
    expect(editor.project.getActive().metadata.name).toBe('Agent project');
    expect((await (win.zentuAI as ZentuAiBridge).getCurrentProject()).id).toBe(summary.id);
    stop();
  });

  it('opens the standby project when the fallback chose none or its project is gone', async () => {
    const { editor } = buildStoredEditor();
    const win = installWindow({ invoke: async () => null });
    const handOver = vi.fn(() => ({ projectId: 'no-such-project', written: [] }));
    (win as unknown as { zentuAI: unknown }).zentuAI = { handOver };
    const stop = startZentuAgentRuntime({ editor, shellCheckIntervalMs: 1, prepare: async () => {}, settle: async () => {} });
    await until(() => editor.project.getActiveOrNull() !== null);
    expect(handOver).toHaveBeenCalledOnce();
    expect(editor.project.getActive().metadata.name).toBe(STANDBY_PROJECT_NAME);
    stop();
  });

  it('opening the standby project on a start stores nothing, and a project a person opens meanwhile is the one left open', async () => {
    const { buildNewProject } = await import('@/model/project/scenes');
    const still = { toDataURL: () => 'data:image/png;base64,CARD', toBlob: (cb: (blob: Blob | null) => void) => cb(new Blob(['png'])) };
    const { editor, storage, lifecycle } = buildStoredEditor({
      renderer: { renderStill: async () => still, mixAudio: async () => null, startExport: () => { throw new Error('no export'); } },
    });
    const at = (day: number) => new Date(Date.UTC(2026, 0, day));
    const standby = buildNewProject({ name: STANDBY_PROJECT_NAME });
    const mine = buildNewProject({ name: '我的剪辑' });
    await storage.saveProject({ project: { ...standby, metadata: { ...standby.metadata, updatedAt: at(1) } } });
    await storage.saveProject({ project: { ...mine, metadata: { ...mine.metadata, updatedAt: at(2) } } });
    await storage.saveMediaAsset({ projectId: mine.metadata.id, mediaAsset: { id: 'clip', name: 'a.png', type: 'image', file: new File(['png'], 'a.png', { type: 'image/png' }) } });
    const stored = async () => (await storage.loadAllProjectsMetadata()).map((p) => [p.name, p.updatedAt.toISOString(), p.thumbnail ?? null]);
    const before = await stored();

    // The person's click lands while the start sequence is reading the standby project.
    const read = storage.loadProject.bind(storage);
    let clicked: Promise<unknown> | null = null;
    vi.spyOn(storage, 'loadProject').mockImplementation(async (args) => {
      if (args.id === standby.metadata.id && !clicked) clicked = lifecycle.loadProject({ id: mine.metadata.id });
      return read(args);
    });
    installWindow({ invoke: async () => null });
    const stop = startZentuAgentRuntime({ editor, shellCheckIntervalMs: 1, prepare: async () => {}, settle: async () => {} });
    await until(() => clicked !== null, "the person's click");
    await clicked;
    await editor.save.flush();
    expect(editor.project.getActive().metadata.id).toBe(mine.metadata.id);
    expect(editor.media.getAssets().map((a) => a.id)).toEqual(['clip']);
    expect(await stored()).toEqual(before);
    stop();
    // The card picture the person's project gets soon after opening is for another test.
    lifecycle.closeProject();
  });

  it('answers listProjects before the standby project exists; a project call makes it once and waits for it; background work starts after the announcement', async () => {
    const { editor, storage } = buildStoredEditor();
    await storage.saveProject({ project: (await import('@/model/project/scenes')).buildNewProject({ name: 'Earlier' }) });
    const win = installWindow({ invoke: async () => null });
    const events = recordWindowEvents(win);
    let settle!: () => void;
    const settled = new Promise<void>((resolve) => (settle = resolve));
    const afterReady = vi.fn();
    const stop = startZentuAgentRuntime({ editor, shellCheckIntervalMs: 1, prepare: async () => {}, settle: () => settled, afterReady });
    await until(() => win.__ZENTU_AI_BRIDGE_STATUS__ === 'ready');
    const bridge = win.zentuAI as ZentuAiBridge;
    expect((await bridge.listProjects()).map((p) => p.name)).toEqual(['Earlier']);
    expect(editor.project.getActiveOrNull()).toBeNull();
    expect(events).toEqual([]);

    // Two calls that need the project while it is being made: one standby project, both see it.
    const [current, snapshot] = await Promise.all([bridge.getCurrentProject(), bridge.getProjectSnapshot()]);
    expect(current.name).toBe(STANDBY_PROJECT_NAME);
    expect(snapshot.project.id).toBe(current.id);
    expect(afterReady).not.toHaveBeenCalled();
    settle();
    await until(() => events.length === 4);
    await until(() => afterReady.mock.calls.length === 1);
    expect(events[0]).toBe(`ready:${STANDBY_PROJECT_NAME}`);
    const names = (await storage.loadAllProjectsMetadata()).map((p) => p.name).sort();
    expect(names).toEqual(['Earlier', STANDBY_PROJECT_NAME].sort());
    // Once the project is open the synchronous methods answer synchronously again.
    expect(bridge.getCurrentProject().id).toBe(current.id);
    stop();
  });

  it('publishes before the time module is loaded; project calls wait for it, and a failed load is retried by the next call', async () => {
    const { editor } = buildStoredEditor();
    const win = installWindow({ invoke: async () => null });
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const loads: Array<{ resolve: () => void; reject: (e: Error) => void }> = [];
    const prepare = () => new Promise<void>((resolve, reject) => loads.push({ resolve, reject }));
    const stop = startZentuAgentRuntime({ editor, shellCheckIntervalMs: 1, prepare, settle: () => new Promise(() => {}) });
    await until(() => win.__ZENTU_AI_BRIDGE_STATUS__ === 'ready');
    const bridge = win.zentuAI as ZentuAiBridge;
    expect(await bridge.listProjects()).toEqual([]);

    const first = bridge.getCurrentProject() as unknown as Promise<unknown>;
    await new Promise((r) => setTimeout(r, 10));
    expect(editor.project.getActiveOrNull()).toBeNull();
    loads[0].reject(new Error('module failed to compile'));
    await expect(first).rejects.toThrow('module failed to compile');
    expect(editor.project.getActiveOrNull()).toBeNull();

    expect(loads).toHaveLength(2);
    const second = bridge.getCurrentProject() as unknown as Promise<{ name: string }>;
    loads[1].resolve();
    expect((await second).name).toBe(STANDBY_PROJECT_NAME);
    expect(editor.project.getActive().metadata.name).toBe(STANDBY_PROJECT_NAME);
    stop();
    spy.mockRestore();
  });

  it('publishes before the editor core has loaded: the list is read from storage, other calls run once the core is there', async () => {
    const { editor, storage } = buildStoredEditor();
    await storage.saveProject({ project: (await import('@/model/project/scenes')).buildNewProject({ name: 'Earlier' }) });
    const win = installWindow({ invoke: async () => null });
    const events = recordWindowEvents(win);
    let deliver!: () => void;
    const core = new Promise<EditorCore>((resolve) => (deliver = () => resolve(editor)));
    const loadEditor = vi.fn(() => core);
    const stop = startZentuAgentRuntime({
      loadEditor,
      listStoredProjects: () => storage.loadAllProjectsMetadata(),
      shellCheckIntervalMs: 1,
      prepare: async () => {},
      settle: async () => {},
    });
    await until(() => win.__ZENTU_AI_BRIDGE_STATUS__ === 'ready');
    const bridge = win.zentuAI as ZentuAiBridge;
    expect((await bridge.listProjects()).map((p) => [p.name, p.isCurrent])).toEqual([['Earlier', false]]);
    expect(bridge.callProgress('exportProject')).toBeNull();

    let answered = false;
    const current = (bridge.getCurrentProject() as unknown as Promise<{ name: string }>).finally(() => (answered = true));
    const state = bridge.player.getState() as unknown as Promise<{ isPlaying: boolean }>;
    await new Promise((r) => setTimeout(r, 10));
    expect(answered).toBe(false);
    expect(events).toEqual([]);

    deliver();
    expect((await current).name).toBe(STANDBY_PROJECT_NAME);
    expect((await state).isPlaying).toBe(false);
    await until(() => events.length === 4);
    expect(events[0]).toBe(`ready:${STANDBY_PROJECT_NAME}`);
    expect(loadEditor).toHaveBeenCalledOnce();
    // From now on the list is the editor's own: the open project is the current one.
    const listed = await bridge.listProjects();
    expect(listed.filter((p) => p.isCurrent).map((p) => p.id)).toEqual([editor.project.getActive().metadata.id]);
    expect(listed.filter((p) => p.name === 'Earlier').map((p) => p.isCurrent)).toEqual([false]);
    stop();
  });

  it('a failed load of the editor core fails the start and the waiting calls with its message', async () => {
    const win = installWindow({ invoke: async () => null });
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    let refuse!: (error: Error) => void;
    const core = new Promise<EditorCore>((_, reject) => (refuse = reject));
    const stop = startZentuAgentRuntime({ loadEditor: () => core, listStoredProjects: async () => [], shellCheckIntervalMs: 1, prepare: async () => {} });
    await until(() => win.__ZENTU_AI_BRIDGE_STATUS__ === 'ready');
    const waiting = (win.zentuAI as ZentuAiBridge).getCurrentProject() as unknown as Promise<unknown>;
    refuse(new Error('chunk failed to load'));
    await expect(waiting).rejects.toThrow('chunk failed to load');
    await until(() => win.__ZENTU_AI_BRIDGE_STATUS__ === 'failed');
    expect(win.__ZENTU_AI_BRIDGE_ERROR__).toBe('chunk failed to load');
    stop();
    spy.mockRestore();
  });

  it('reports a failed start in the status and error properties', async () => {
    const win = installWindow({ invoke: async () => null });
    const { editor, storage } = buildStoredEditor();
    storage.saveProject = async () => {
      throw new Error('disk full');
    };
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stop = startZentuAgentRuntime({ editor, shellCheckIntervalMs: 1, prepare: async () => {}, settle: async () => {} });
    await until(() => win.__ZENTU_AI_BRIDGE_STATUS__ === 'failed');
    expect(win.__ZENTU_AI_BRIDGE_ERROR__).toBe(STORAGE_FULL_TEXT);
    // The standby project that could not be stored is not made in memory either.
    expect(editor.project.getActiveOrNull()).toBeNull();
    expect(spy.mock.calls.some((c) => c[0] === '[zentu-agent-runtime] Failed to start:')).toBe(true);
    stop();
    spy.mockRestore();
  });

  it.each([
    ['/editor/', true],
    ['/editor', true],
    ['/editor/x', true],
    ['/editors/', false],
    ['/projects/', false],
    [null, false],
  ])('%s is the editor route: %s', (path, expected) => {
    expect(isEditorRoute(path)).toBe(expected);
  });
});

describe('cloud addresses', () => {
  it.each([
    ['/api/morvi-account/session', true, 'https://cloud.example.test/api/morvi-account/session'],
    ['/api/morvi-account/session', false, '/api/morvi-account/session'],
    ['api/relative', true, 'api/relative'],
    ['HTTPS://other.test/api/x', true, 'HTTPS://other.test/api/x'],
    ['/projects/', true, '/projects/'],
  ])('%s (in shell: %s) -> %s', (path, inShell, expected) => {
    vi.stubEnv('NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN', '  https://cloud.example.test/ ');
    installWindow(inShell ? {} : undefined);
    expect(getAppApiUrl(path)).toBe(expected);
  });

  it('turns the address into a WebSocket address and trims the configured origin', () => {
    vi.stubEnv('NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN', 'https://cloud.example.test/');
    installWindow({});
    expect(getCloudOrigin()).toBe('https://cloud.example.test');
    expect(getAppWebSocketUrl('/api/ai-editing/ws?clientId=a')).toBe('wss://cloud.example.test/api/ai-editing/ws?clientId=a');
  });

  it('with no cloud origin configured, a cloud call in the shell fails at once without touching the network', async () => {
    vi.stubEnv('NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN', '');
    installWindow({});
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    await expect(fetchCloud('/api/morvi-account/session')).rejects.toBeInstanceOf(CloudUnavailableError);
    expect(fetchSpy).not.toHaveBeenCalled();
  });
});
