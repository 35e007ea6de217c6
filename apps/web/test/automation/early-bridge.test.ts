// The early agent bridge as the desktop shell runs it: the built script, then the bridge engine, at
// the start of a document; the page's runtime comes later.
import 'fake-indexeddb/auto';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { BRIDGE_HOLD_MS as PAGE_BRIDGE_WAIT_MS } from '@/editor/ai-editing/automation/bridge-methods.generated';
import { bootstrapZentuAiBridgeRuntime, registerZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { startZentuAgentRuntime, STANDBY_PROJECT_NAME } from '@/editor/ai-editing/automation/runtime';
import { ProjectStore } from '@/editor/storage/project-store';
import { CURRENT_PROJECT_VERSION } from '@/model/project/types';
import { buildNewProject } from '@/model/project/scenes';
// @ts-expect-error plain script without type declarations
import { bundleEarlyBridge } from '../../scripts/early-bridge-bundle.mjs';
import { buildStoredEditor } from '../core/stored-editor';
import { evaluateEngine } from '../engine/load-engine';
import { installWindow, until, type FakeWindow } from './helpers';

let script: string;
beforeAll(async () => {
  script = await bundleEarlyBridge();
}, 120_000);

let engines: Array<{ stop: () => void }> = [];
afterEach(() => {
  for (const engine of engines) engine.stop();
  engines = [];
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

interface Call {
  call_id: string;
  method: string;
  args?: unknown;
}

/**
 * A document's start in the shell: the window with the shell global, the early bridge's script,
 * then the engine, whose calls come from `calls` and whose answers land in `answers`.
 */
function startDocument(pathname = '/projects/', adaptFallback = (fallback: Record<string, unknown>) => fallback) {
  const calls: Call[] = [];
  const answers = new Map<string, unknown>();
  const invoke = async (command: string, args?: any): Promise<unknown> => {
    if (command === 'bridge_take_pending_calls') return calls.splice(0, args.limit);
    if (command === 'bridge_result') answers.set(args.callId, args.result);
    return null;
  };
  const win = installWindow({ invoke });
  Object.assign(win, {
    location: { href: `zentu://localhost${pathname}`, pathname },
    indexedDB: globalThis.indexedDB,
    crypto: globalThis.crypto,
    document: { readyState: 'loading' },
  });
  // The engine's timers would outlive the test; they are cleared with it.
  const intervals: ReturnType<typeof setInterval>[] = [];
  const realSetInterval = globalThis.setInterval;
  vi.stubGlobal('setInterval', (fn: () => void, ms: number) => {
    const id = realSetInterval(fn, ms);
    intervals.push(id);
    return id;
  });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  new Function(script)();
  const front = win.__ZENTU_AI_BRIDGE_FRONT__ as { attachFallback: (fallback: Record<string, unknown>) => void } | undefined;
  // The fallback the engine gives the front, as the test may change it first.
  let fallback: Record<string, unknown> | undefined;
  if (front) {
    const attach = front.attachFallback;
    front.attachFallback = (given) => {
      fallback = given;
      attach(adaptFallback(given));
    };
  }
  evaluateEngine(win);
  engines.push({ stop: () => intervals.forEach((id) => clearInterval(id)) });
  let n = 0;
  const call = async (method: string, args: unknown = {}) => {
    const id = `c${++n}`;
    calls.push({ call_id: id, method, args });
    win.dispatchEvent(new Event('zentu-mcp-call'));
    // Waited for in real time, also while the test drives the page's own timers by hand (the
    // front's hold): the answer comes when the test has advanced them far enough.
    await until(() => answers.has(id), `the answer to ${method}`);
    return answers.get(id) as any;
  };
  return { win, fallback: () => fallback, call };
}

/** Whether `promise` is still unanswered after a short while. */
async function stillWaiting(promise: Promise<unknown>): Promise<boolean> {
  let answered = false;
  void promise.then(() => (answered = true));
  await new Promise((r) => setTimeout(r, 20));
  return !answered;
}

/** The page's runtime over a loaded editor; `settle` holds back its standby project when given. */
function startPageRuntime({ editor, storage }: ReturnType<typeof buildStoredEditor>, settle = async () => {}) {
  return startZentuAgentRuntime({
    loadEditor: async () => editor,
    listStoredProjects: () => storage.loadAllProjectsMetadata(),
    prepare: async () => {},
    settle,
  });
}

const rawProjects = () => new ProjectStore();

describe('the early agent bridge', () => {
  it('answers the projects list before the page runtime; once the runtime gives it the editor, every call runs there', async () => {
    const page = buildStoredEditor();
    const { editor, storage } = page;
    await storage.saveProject({ project: buildNewProject({ name: '旧项目' }) });
    const { win, fallback, call } = startDocument();
    expect(fallback()?.version).toBe('fallback-indexeddb');

    const listed = await call('listProjects');
    expect(listed.map((p: { name: string; isCurrent: boolean }) => [p.name, p.isCurrent])).toEqual([['旧项目', false]]);
    const early = win.zentuAI as ZentuAiBridge;
    expect(early).not.toBe(fallback());
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('ready');

    // A listener on the early bridge hears the page runtime's project events.
    const loaded: string[] = [];
    early.on('projectLoaded', (payload) => loaded.push(payload.project.name));
    // A call that needs the editor waits for the page's bridge.
    const current = call('getCurrentProject');
    expect(await stillWaiting(current)).toBe(true);

    const stop = startPageRuntime(page);
    const answered = await current;
    expect(answered.name).toBe(STANDBY_PROJECT_NAME);
    expect(answered.bridgeMode).toBeUndefined();
    await until(() => loaded.length > 0);
    expect(loaded).toContain(STANDBY_PROJECT_NAME);
    // The front keeps the window; its members now run on the editor's bridge.
    expect(win.zentuAI).toBe(early);
    expect((await early.listProjects()).filter((p) => p.isCurrent).map((p) => p.name)).toEqual([STANDBY_PROJECT_NAME]);
    stop();
  });

  it('on a fresh profile lists no project at once; a later list reads the store it made', async () => {
    const { storage } = buildStoredEditor();
    const { call } = startDocument();
    expect(await call('listProjects')).toEqual([]);
    await storage.saveProject({ project: buildNewProject({ name: '新项目' }) });
    expect((await call('listProjects')).map((p: { name: string }) => p.name)).toEqual(['新项目']);
  });

  it('leaves a list with a record to migrate to the page, which migrates it first', async () => {
    const page = buildStoredEditor();
    const { storage } = page;
    const project = buildNewProject({ name: '待迁移' });
    await storage.saveProject({ project });
    const stored = (await rawProjects().get(project.metadata.id))!;
    await rawProjects().set({ key: project.metadata.id, value: { ...stored, version: CURRENT_PROJECT_VERSION - 1 } });
    const { win, call } = startDocument();
    await until(() => win.__ZENTU_AI_BRIDGE_STATUS__ === 'ready');

    const listed = call('listProjects');
    expect(await stillWaiting(listed)).toBe(true);
    const stop = startPageRuntime(page, () => new Promise(() => {}));
    expect((await listed).map((p: { name: string }) => p.name)).toEqual(['待迁移']);
    expect((await rawProjects().get(project.metadata.id))?.version).toBe(CURRENT_PROJECT_VERSION);
    stop();
  });

  it('hands a call no editor takes in time to the fallback; the page then opens the project the fallback made current', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    const page = buildStoredEditor();
    const { editor, storage } = page;
    const { win, call } = startDocument();
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('ready');

    const created = call('createProject', { name: '代理的项目' });
    await vi.advanceTimersByTimeAsync(PAGE_BRIDGE_WAIT_MS - 500);
    expect((await storage.loadAllProjectsMetadata()).map((p) => p.name)).toEqual([]);
    await vi.advanceTimersByTimeAsync(600);
    const summary = await created;
    expect(summary).toMatchObject({ name: '代理的项目', bridgeMode: 'fallback_indexeddb' });
    // Agents are told the page answers in its reduced mode.
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('fallback_indexeddb_ready');

    // While it serves, the list is the fallback's own: the project it made current is marked so.
    const listing = call('listProjects');
    await vi.advanceTimersByTimeAsync(100);
    const listed = await listing;
    expect(listed.map((p: { id: string; isCurrent: boolean; bridgeMode: string }) => [p.id, p.isCurrent, p.bridgeMode])).toEqual([
      [summary.id, true, 'fallback_indexeddb'],
    ]);

    vi.useRealTimers();
    const stop = startPageRuntime(page);
    await until(() => editor.project.getActiveOrNull() !== null);
    expect(editor.project.getActive().metadata.id).toBe(summary.id);
    const current = await call('getCurrentProject');
    expect(current.id).toBe(summary.id);
    expect(current.bridgeMode).toBeUndefined();
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('ready');
    stop();
  });

  it('lets a fallback write whose projectId was checked finish before the editor takes over, and opens what it wrote', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    const page = buildStoredEditor();
    let checking!: () => void;
    const checked = new Promise<void>((resolve) => (checking = resolve));
    let releaseCheck!: () => void;
    const held = new Promise<void>((resolve) => (releaseCheck = resolve));
    let holdChecks = false;
    let checks = 0;
    const { win, call } = startDocument('/projects/', (fallback) => ({
      ...fallback,
      // The checks of the write's projectId (as it is taken, and in its turn) are slow: the page
      // starts taking over in between.
      getCurrentProject: async () => {
        if (holdChecks) {
          if (++checks === 2) checking();
          await held;
        }
        return (fallback.getCurrentProject as () => Promise<unknown>)();
      },
    }));
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('ready');
    const created = call('createProject', { name: '代理的项目' });
    await vi.advanceTimersByTimeAsync(PAGE_BRIDGE_WAIT_MS + 200);
    const { id } = await created;
    vi.useRealTimers();

    holdChecks = true;
    const imported = call('importMedia', { projectId: id, media: [{ id: 'a', name: 'a.mp4', url: 'https://example.test/a.mp4', durationSeconds: 2 }] });
    await checked;
    const stop = startPageRuntime(page);
    await new Promise((r) => setTimeout(r, 20));
    expect(page.editor.project.getActiveOrNull()).toBeNull();
    releaseCheck();
    const importAnswer = await imported;
    expect(importAnswer, JSON.stringify(importAnswer)).toMatchObject({ bridgeMode: 'fallback_indexeddb' });
    await until(() => page.editor.project.getActiveOrNull() !== null);
    expect(page.editor.project.getActive().metadata.id).toBe(id);
    const record = await rawProjects().get(id);
    expect((record?.media as Array<{ name: string }>).map((m) => m.name)).toEqual(['a.mp4']);
    stop();
  });

  it('after a trip to the editor route and back, agents reach the editor through the same front', async () => {
    const page = buildStoredEditor();
    const { editor, storage } = page;
    await storage.saveProject({ project: buildNewProject({ name: '人的项目' }) });
    const { win, call } = startDocument();
    const stopFirst = startPageRuntime(page);
    expect((await call('getCurrentProject')).name).toBe(STANDBY_PROJECT_NAME);
    const early = win.zentuAI;

    // The person opens a project: the root layout's runtime stops and the editor route registers
    // its own bridge over the same editor; leaving it (退出项目) closes the project and detaches it.
    stopFirst();
    const person = (await storage.loadAllProjectsMetadata()).find((p) => p.name === '人的项目')!;
    const opening = editor.lifecycle.loadProject({ id: person.id });
    // A call made while no editor is attached waits for the next one.
    const during = call('getCurrentProject');
    await opening;
    const bootstrapCleanup = bootstrapZentuAiBridgeRuntime();
    const detach = registerZentuAiBridge({ editor });
    expect((await during).name).toBe('人的项目');
    expect((await call('getCurrentProject')).name).toBe('人的项目');
    detach();
    bootstrapCleanup();
    editor.lifecycle.closeProject();
    expect(win.zentuAI).toBe(early);
    expect(win.zentuAIReady).toBeDefined();

    const stopSecond = startZentuAgentRuntime({ editor, prepare: async () => {}, settle: async () => {} });
    expect((await call('listProjects')).map((p: { name: string }) => p.name).sort()).toEqual([STANDBY_PROJECT_NAME, '人的项目'].sort());
    expect((await call('getCurrentProject')).name).toBe(STANDBY_PROJECT_NAME);
    const created = await call('createProject', { name: '回来后的项目' });
    expect(created.name).toBe('回来后的项目');
    expect(editor.project.getActive().metadata.id).toBe(created.id);
    stopSecond();
    expect(win.zentuAI).toBe(early);
  });

  it('publishes the front on the editor route too; the editor provider\'s registration attaches behind it', async () => {
    const page = buildStoredEditor();
    const { editor, storage } = page;
    await storage.saveProject({ project: buildNewProject({ name: '路由的项目' }) });
    const { win, fallback, call } = startDocument('/editor/');
    const front = win.zentuAI;
    expect(front).not.toBe(fallback());
    expect((await call('listProjects')).map((p: { name: string }) => p.name)).toEqual(['路由的项目']);
    const current = call('getCurrentProject');
    expect(await stillWaiting(current)).toBe(true);
    const id = (await storage.loadAllProjectsMetadata())[0].id;
    await editor.lifecycle.loadProject({ id });
    bootstrapZentuAiBridgeRuntime();
    registerZentuAiBridge({ editor });
    expect((await current).name).toBe('路由的项目');
    expect(win.zentuAI).toBe(front);
  });
});
