import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { BRIDGE_HOLD_MS, BRIDGE_INPUT_BOUNDS, BRIDGE_METHODS, BRIDGE_METHOD_NAMES, BRIDGE_PAGE_MEMBERS } from '@/editor/ai-editing/automation/bridge-methods.generated';
import { ANSWER_MARGIN_MS } from '@/editor/ai-editing/automation/call-scheduler';
import { engineInternals, engineScript, evaluateEngine, protocolPath } from './load-engine';
import { PROJECTS_DB_VERSION } from '@/editor/storage/project-list';

interface Call {
  call_id: string;
  method: string;
  args?: unknown;
  caller?: string;
}

/** The native side as the engine sees it through the shell's invoke function. */
class FakeNative {
  queue: Call[] = [];
  results: { callId: string; result: any }[] = [];
  reports: any[] = [];
  pollArgs: any[] = [];
  /** Overrides per command; return a promise to control timing or failure. */
  override: Record<string, ((args: any) => Promise<unknown>) | undefined> = {};

  invoke = vi.fn((command: string, args?: any): Promise<unknown> => {
    const custom = this.override[command];
    if (custom) return custom(args);
    switch (command) {
      case 'bridge_take_pending_calls':
        this.pollArgs.push(args);
        return Promise.resolve(this.queue.splice(0, args.limit));
      case 'bridge_result':
        if (!('result' in args) || args.result === undefined) {
          return Promise.reject(new Error('invalid args `result` for command `bridge_result`'));
        }
        this.results.push(args);
        return Promise.resolve(null);
      case 'bridge_frontend_status':
        this.reports.push(args.status);
        return Promise.resolve(null);
      case 'desktop_info':
        return Promise.resolve({ platform: 'linux' });
      default:
        return Promise.reject(new Error(`unknown command ${command}`));
    }
  });

  get polls(): number {
    return this.pollArgs.length;
  }

  phases(): string[] {
    return this.reports.map((r) => r.phase);
  }

  /** The answer posted for `callId` (undefined while none is). */
  resultOf(callId: string): any {
    return this.results.find((r) => r.callId === callId)?.result;
  }
}

type Listener = (event: any) => void;

function makeWindow(native: FakeNative, extra: Record<string, unknown> = {}) {
  const listeners: Record<string, Listener[]> = {};
  return {
    __ZENTU_SHELL__: { core: { invoke: native.invoke } },
    location: { href: 'zentu://localhost/projects/' },
    document: { readyState: 'complete' },
    indexedDB: new IDBFactory(),
    crypto: globalThis.crypto,
    addEventListener(type: string, fn: Listener) {
      (listeners[type] ??= []).push(fn);
    },
    removeEventListener(type: string, fn: Listener) {
      listeners[type] = (listeners[type] ?? []).filter((f) => f !== fn);
    },
    dispatch(type: string, event: any) {
      (listeners[type] ?? []).forEach((fn) => fn(event));
    },
    ...extra,
  } as any;
}

const STORED = [{ id: 'p1' }, { id: 'p2' }, { id: 'p3' }];

function stubBridge() {
  return {
    version: '1',
    getProjectSnapshot: vi.fn(async () => ({ project: { id: 'p1' } })),
    // The stored projects; p1 is the current one.
    listProjects: vi.fn(async () => STORED),
    getCurrentProject: vi.fn(async () => ({ id: 'p1' })),
    validateProject: vi.fn(async () => ({ ok: true })),
    openProject: vi.fn(async (args: any) => ({ id: args.id })),
    createProject: vi.fn(async (args: any) => ({ id: 'new', name: args.name })),
    importMedia: vi.fn(async (args: any) => ({ got: args })),
    exportProject: vi.fn(() => new Promise(() => {})),
    runAiEditingWorkflow: vi.fn(async (args: any) => ({ ok: true, args })),
    loginMorviCloud: vi.fn(async () => ({ ok: true })),
    player: {
      play: vi.fn(),
      pause: vi.fn(),
      seek: vi.fn(),
      getState: vi.fn(() => ({ playing: false, timeSeconds: 3 })),
    },
    localMedia: {
      listFolder: vi.fn(async (path: string) => ({ path })),
      isAvailable: vi.fn(() => true),
    },
  };
}

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const protocol = JSON.parse(readFileSync(protocolPath, 'utf8'));
let logs: string[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  logs = [];
  const capture = (...parts: unknown[]) => {
    logs.push(parts.map((p) => (typeof p === 'string' ? p : String(p))).join(' '));
  };
  vi.spyOn(console, 'log').mockImplementation(capture);
  vi.spyOn(console, 'warn').mockImplementation(capture);
  vi.spyOn(console, 'error').mockImplementation(capture);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('engine start', () => {
  it('makes the projects database at once and keeps no connection of its own to it', async () => {
    const win = makeWindow(new FakeNative());
    evaluateEngine(win);
    await vi.waitFor(async () => expect((await win.indexedDB.databases()).map((d: IDBDatabaseInfo) => d.name)).toContain('video-editor-projects'));
    // An upgrade elsewhere would be blocked by a connection still open.
    const request = win.indexedDB.open('video-editor-projects', PROJECTS_DB_VERSION + 1);
    let blocked = false;
    request.onblocked = () => (blocked = true);
    const db: IDBDatabase = await new Promise((resolve, reject) => {
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    expect(blocked).toBe(false);
    expect([...db.objectStoreNames]).toEqual(['project-cards', 'project-list', 'projects']);
    db.close();
  });

  it('is one function expression, as the build embeds it', () => {
    const script = engineScript();
    expect(script.startsWith('(function () {')).toBe(true);
    expect(script.endsWith('})();\n')).toBe(true);
  });

  it('stops at once without the shell invoke function', () => {
    const win = { location: { href: '' }, document: { readyState: 'loading' }, addEventListener: vi.fn() } as any;
    evaluateEngine(win);
    expect(logs.some((l) => l.includes('__ZENTU_SHELL__.core.invoke 不可用'))).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
    expect(win.addEventListener).not.toHaveBeenCalled();
    expect(win.zentuAI).toBeUndefined();
  });

  it('polls at once and every 250 ms, reports started, and keeps one engine per document', async () => {
    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge() });
    evaluateEngine(win);
    await tick(0);
    expect(native.polls).toBe(1);
    expect(native.pollArgs[0]).toMatchObject({ limit: Number.MAX_SAFE_INTEGER, client: 'desktop_injected' });
    expect(native.pollArgs[0].frontendStatus.phase).toBe('polling');
    expect(native.phases()).toContain('started');
    expect(logs).toContain('[zentu-bridge-engine] ✅ 轮询引擎已启动');

    await tick(1000);
    expect(native.polls).toBe(5);

    evaluateEngine(win); // a later injection into the same document
    await tick(1000);
    expect(native.polls).toBe(9);
  });

  it('writes the status report members in their fixed order', async () => {
    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge(), __ZENTU_AI_BRIDGE_STATUS__: 'ready', __ZENTU_AI_BRIDGE_ERROR__: '' });
    evaluateEngine(win);
    await tick(0);
    const started = native.reports.find((r) => r.phase === 'started');
    expect(Object.keys(started)).toEqual([
      'href',
      'readyState',
      'hasTauri',
      'hasZentuAI',
      'hasVistrelAI',
      'hasZentuAIReady',
      'bridgeStatus',
      'bridgeError',
      'lastFrontendError',
      'isPolling',
      'consecutiveErrors',
      'engineUptimeMs',
      'runningCall',
      'bridgeBackend',
      'projectId',
      'documentId',
      'phase',
    ]);
    expect(started).toMatchObject({
      href: 'zentu://localhost/projects/',
      readyState: 'complete',
      hasTauri: true,
      hasZentuAI: true,
      hasVistrelAI: false,
      bridgeStatus: 'ready',
      bridgeError: null,
      // A bridge published without a front names no backend.
      bridgeBackend: null,
      projectId: null,
    });
  });

  it('names its document in every poll and report, and names it anew when the page comes back from the back-forward cache', async () => {
    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge() });
    evaluateEngine(win);
    await tick(300);
    const first = native.pollArgs[0].document;
    expect(first).toMatch(/^doc_/);
    expect(native.pollArgs.every((args) => args.document === first)).toBe(true);
    expect(native.reports.every((report) => report.documentId === first)).toBe(true);
    win.dispatch('pageshow', { persisted: false });
    await tick(300);
    expect(native.pollArgs[native.pollArgs.length - 1].document).toBe(first);
    win.dispatch('pageshow', { persisted: true });
    await tick(300);
    const again = native.pollArgs[native.pollArgs.length - 1].document;
    expect(again).toMatch(/^doc_/);
    expect(again).not.toBe(first);
  });

  it("reports the front's backend and the project agents' calls land in", async () => {
    const native = new FakeNative();
    const front = { serveCall: (_method: string, run: (b: unknown) => unknown) => run(stubBridge()), state: () => ({ backend: 'editor', projectId: 'p1' }) };
    const win = makeWindow(native, { zentuAI: stubBridge(), __ZENTU_AI_BRIDGE_FRONT__: front });
    evaluateEngine(win);
    await tick(0);
    expect(native.reports.find((r) => r.phase === 'started')).toMatchObject({ bridgeBackend: 'editor', projectId: 'p1' });
  });

  it('sends throttled heartbeats at most once a second and records page errors', async () => {
    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge() });
    evaluateEngine(win);
    await tick(0);
    win.dispatch('error', { message: 'Script error', filename: '', lineno: 0, colno: 7 });
    await tick(3000);
    const beats = native.reports.filter((r) => r.phase === 'heartbeat' || r.phase === 'polling');
    expect(beats.length).toBeGreaterThanOrEqual(2);
    expect(beats.length).toBeLessThanOrEqual(4);
    expect(native.reports.at(-1).lastFrontendError).toMatchObject({
      type: 'error',
      message: 'Script error',
      filename: null,
      lineno: null,
      colno: 7,
    });
    win.dispatch('unhandledrejection', { reason: new Error('lost') });
    await tick(1000);
    expect(native.reports.at(-1).lastFrontendError).toMatchObject({ type: 'unhandledrejection', message: 'lost' });
  });
});

describe('running calls', () => {
  it('runs writes one at a time in the order taken; a failing write gets a failure result and the next goes on', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    bridge.openProject.mockRejectedValueOnce(new Error('boom'));
    const win = makeWindow(native, { zentuAI: bridge });
    native.queue.push(
      { call_id: 'c1', method: 'importMedia', args: { media: [] } },
      { call_id: 'c2', method: 'openProject', args: { id: 'x' } },
      { call_id: 'c3', method: 'createProject', args: { name: 'n' } }
    );
    evaluateEngine(win);
    await tick(0);
    expect(native.results).toEqual([
      { callId: 'c1', result: { got: { media: [] } } },
      { callId: 'c2', result: { error: true, message: 'boom' } },
      { callId: 'c3', result: { id: 'new', name: 'n' } },
    ]);
    const callPhases = native.phases().filter((p) => p !== 'polling' && p !== 'started' && p !== 'heartbeat');
    expect(callPhases).toEqual([
      'calls_taken',
      'waiting_bridge',
      'call_running',
      'call_resolved',
      'waiting_bridge',
      'call_running',
      'call_failed',
      'waiting_bridge',
      'call_running',
      'call_resolved',
    ]);
    // The report sent as a method starts names it as the running call.
    expect(native.reports.find((r) => r.phase === 'call_running').runningCall).toEqual({
      callId: 'c1',
      method: 'importMedia',
      progress: null,
    });
    expect(native.reports.find((r) => r.phase === 'calls_taken').callCount).toBe(3);
    expect(native.reports.find((r) => r.phase === 'call_failed')).toMatchObject({ method: 'openProject', callId: 'c2' });
    expect(native.reports.at(-1).lastFrontendError).toMatchObject({
      type: 'bridge_call_failure',
      message: 'boom',
      method: 'openProject',
      callId: 'c2',
    });
  });

  it("answers a page's refusal with the error's own message and code, and any other thrown value with its text", async () => {
    const refusal = Object.assign(new Error('createProject name must hold at most 80 characters (got 81)'), { code: 'invalid_argument' });
    const cases: [unknown, Record<string, unknown>][] = [
      [refusal, { error: true, message: 'createProject name must hold at most 80 characters (got 81)', code: 'invalid_argument' }],
      [new TypeError('Cannot read properties of undefined'), { error: true, message: 'Cannot read properties of undefined' }],
      [{ message: '存储为只读', code: 'storage_read_only' }, { error: true, message: '存储为只读', code: 'storage_read_only' }],
      ['plain text', { error: true, message: 'plain text' }],
      [42, { error: true, message: '42' }],
      [undefined, { error: true, message: 'undefined' }],
      // An error without words keeps its name rather than answering nothing.
      [new Error(''), { error: true, message: 'Error' }],
    ];
    const native = new FakeNative();
    const bridge = stubBridge();
    for (const [thrown] of cases) bridge.createProject.mockRejectedValueOnce(thrown);
    const win = makeWindow(native, { zentuAI: bridge });
    native.queue.push(...cases.map((_, i) => ({ call_id: `r${i}`, method: 'createProject', args: { name: 'n' } })));
    evaluateEngine(win);
    await tick(1000);
    cases.forEach(([, expected], i) => expect(native.resultOf(`r${i}`)).toEqual(expected));
  });

  it('dispatches flat and dotted names as the method table says', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    const win = makeWindow(native, { zentuAI: bridge });
    const importArgs = { media: [{ url: 'a.mp4' }], deep: { keep: 1 } };
    const cases: [Call, unknown][] = [
      [{ call_id: 'a', method: 'player.seek', args: { seconds: 12.5 } }, { ok: true }],
      [{ call_id: 'b', method: 'player.getState', args: {} }, { playing: false, timeSeconds: 3 }],
      // A name the bridge does not have is the caller's mistake: its code makes the desktop answer 400.
      [{ call_id: 'c', method: 'player.stop', args: {} }, { error: true, message: '未知命名空间: player', code: 'unknown_method' }],
      [{ call_id: 'd', method: 'timeline.cut', args: {} }, { error: true, message: '未知命名空间: timeline', code: 'unknown_method' }],
      [{ call_id: 'e', method: 'dropAll', args: {} }, { error: true, message: '未知 Bridge 方法: dropAll', code: 'unknown_method' }],
      [{ call_id: 'f', method: 'localMedia.listFolder', args: { path: '/media' } }, { path: '/media' }],
      [{ call_id: 'g', method: 'importMedia', args: importArgs }, { got: importArgs }],
      [{ call_id: 'h', method: 'createProject', args: null }, { id: 'new', name: undefined }],
      [{ call_id: 'i', method: 'getCurrentProject', args: { ignored: true } }, { id: 'p1' }],
    ];
    native.queue.push(...cases.map(([call]) => call));
    const taken = Date.now();
    evaluateEngine(win);
    await tick(1000);
    expect(native.results).toHaveLength(cases.length);
    for (const [call, answer] of cases) expect(native.resultOf(call.call_id), call.call_id).toEqual(answer);
    expect(bridge.player.seek).toHaveBeenCalledWith(12.5);
    expect(bridge.importMedia.mock.calls[0][0]).toBe(importArgs);
    // A write is told when its caller stops waiting: the shorter of its MCP and HTTP waits from the take, less the margin to answer in.
    // Its signal is aborted once nobody waits for it any more (see 'a write nobody waits for').
    expect((bridge.importMedia.mock.calls[0] as unknown[])[1]).toEqual({ answerBy: taken + 120_000 - ANSWER_MARGIN_MS, signal: expect.any(AbortSignal) });
    expect(bridge.createProject).toHaveBeenCalledWith({}, { answerBy: taken + 20_000 - ANSWER_MARGIN_MS, signal: expect.any(AbortSignal) });
    expect(bridge.getCurrentProject.mock.calls[0]).toEqual([]);
  });

  it('answers getCapabilities itself, without any page bridge', async () => {
    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge() });
    evaluateEngine(win);
    delete win.zentuAI;
    delete win.zentuAIReady;
    native.queue.push({ call_id: 'cap', method: 'getCapabilities' });
    await tick(250);
    const answer = native.results[0].result;
    expect(answer.version).toBe('1.0.0');
    expect(answer.methods).toHaveLength(37);
    expect(answer.methods.slice(0, 3)).toEqual(['getCapabilities', 'getProjectSnapshot', 'createProject']);
    expect(answer.methods.at(-1)).toBe('localMedia.desktopInfo');
    expect(Object.values(answer.features).every((v) => v === true)).toBe(true);
    expect(native.phases()).not.toContain('waiting_bridge');
  });

  it('treats a failed post of the getCapabilities answer like any failed call', async () => {
    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge() });
    let first = true;
    native.override.bridge_result = (args) => {
      if (first) {
        first = false;
        return Promise.reject(new Error('post lost'));
      }
      native.results.push(args);
      return Promise.resolve(null);
    };
    native.queue.push({ call_id: 'cap', method: 'getCapabilities' }, { call_id: 'next', method: 'listProjects' });
    evaluateEngine(win);
    await tick(0);
    expect(native.results).toHaveLength(2);
    expect(native.resultOf('cap')).toEqual({ error: true, message: 'post lost' });
    expect(native.resultOf('next')).toEqual(STORED);
    expect(native.phases()).toContain('call_failed');
  });

  it.each([
    ['lands late: it stays the only answer', null],
    ['fails late: the failure follows it', 'post lost'],
  ] as const)('an answer whose post %s, and the next call does not wait for it', async (_, failure) => {
    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge() });
    let first = true;
    native.override.bridge_result = (args) => {
      if (!first) {
        native.results.push(args);
        return Promise.resolve(null);
      }
      first = false;
      // The first post (a large answer on a busy machine) takes 8 s to be taken.
      return new Promise((resolve, reject) =>
        setTimeout(() => {
          if (failure) return reject(new Error(failure));
          native.results.push(args);
          resolve(null);
        }, 8000),
      );
    };
    native.queue.push({ call_id: 'big', method: 'listProjects' }, { call_id: 'next', method: 'getCurrentProject' });
    evaluateEngine(win);
    await tick(6000);
    expect(native.results).toEqual([{ callId: 'next', result: { id: 'p1' } }]);
    await tick(3000);
    expect(native.results.filter((r) => r.callId === 'big')).toEqual(
      failure ? [{ callId: 'big', result: { error: true, message: failure } }] : [{ callId: 'big', result: STORED }],
    );
  });

  it('waits for zentuAI, then runs the call on it', async () => {
    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge() });
    evaluateEngine(win);
    delete win.zentuAI;
    delete win.zentuAIReady;
    native.queue.push({ call_id: 'w', method: 'createProject', args: { name: 'later' } });
    await tick(500);
    expect(native.results).toEqual([]);
    expect(logs.some((l) => l.includes('等待 Bridge 就绪, zentuAI=false, zentuAIReady=false'))).toBe(true);
    win.zentuAI = stubBridge();
    await tick(200);
    expect(native.results).toEqual([{ callId: 'w', result: { id: 'new', name: 'later' } }]);
  });

  it('fails with the ready limit, or when the readiness promise resolves empty', async () => {
    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge() });
    evaluateEngine(win);
    delete win.zentuAI;
    delete win.zentuAIReady;
    native.queue.push({ call_id: 'slow', method: 'listProjects' });
    await tick(7000); // taken by the poll at 250 ms; the limit counts from there
    expect(native.results).toEqual([]);
    await tick(500);
    expect(native.results).toEqual([{ callId: 'slow', result: { error: true, message: '等待 zentuAI Bridge 超时' } }]);

    win.zentuAIReady = Promise.resolve(null);
    native.queue.push({ call_id: 'empty', method: 'openProject', args: { id: 'p' } });
    await tick(300);
    expect(native.results[1]).toEqual({
      callId: 'empty',
      result: { error: true, message: 'zentuAIReady resolved empty bridge' },
    });
  });

  it('gives each method an engine limit no shorter than the native waits for it', async () => {
    const { bridgeCallTimeoutMs, bridgeReadyTimeoutMs } = engineInternals();
    for (const row of protocol.methods) {
      const nativeSeconds = Math.max(row.nativeWait ?? protocol.defaults.nativeWait, row.routeWait ?? 0);
      expect(bridgeCallTimeoutMs(row.name), row.name).toBeGreaterThanOrEqual(nativeSeconds * 1000);
    }
    expect(bridgeCallTimeoutMs('someFutureMethod')).toBe(protocol.defaults.callMs);
    expect(bridgeReadyTimeoutMs('getProjectSnapshot')).toBe(7000);
    expect(bridgeReadyTimeoutMs('exportProject')).toBe(12000);

    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge() });
    native.queue.push({ call_id: 'exp', method: 'exportProject', args: {} });
    evaluateEngine(win);
    await tick(299_000);
    expect(native.results).toEqual([]);
    await tick(1_000);
    expect(native.results).toEqual([
      { callId: 'exp', result: { error: true, message: 'exportProject timed out after 300000ms' } },
    ]);
  });

  it('posts a failure result when a method settles with nothing', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    bridge.loginMorviCloud.mockResolvedValueOnce(undefined as any);
    native.queue.push({ call_id: 'u', method: 'loginMorviCloud', args: { password: 'x' } });
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    await tick(0);
    expect(native.results).toHaveLength(1);
    expect(native.results[0].result.error).toBe(true);
    expect(native.results[0].result.message).toContain('result');
  });

  it('keeps secrets out of the console while passing them to the page', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    native.queue.push(
      { call_id: 'wf', method: 'runAiEditingWorkflow', args: { goal: 'g', aiAgentToken: 'tok-123', nested: { aiAgentToken: 'tok-456' } } },
      { call_id: 'login', method: 'loginMorviCloud', args: { email: 'a@b.c', password: 'hunter2' } }
    );
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    await tick(0);
    expect(bridge.runAiEditingWorkflow.mock.calls[0][0]).toMatchObject({ aiAgentToken: 'tok-123' });
    const taken = logs.find((l) => l.startsWith('[zentu-bridge-engine] 取到 2 个调用:'))!;
    expect(taken).toContain('"goal":"g"');
    expect(taken).toContain('a@b.c');
    for (const secret of ['tok-123', 'tok-456', 'hunter2', 'aiAgentToken', 'password']) {
      expect(logs.join('\n')).not.toContain(secret);
    }
  });
});

/** A mock implementation that stays pending until the returned release is called. */
function held<T>(value: T): { run: () => Promise<T>; release: () => void } {
  let release = () => {};
  return { run: () => new Promise<T>((resolve) => (release = () => resolve(value))), release: () => release() };
}

describe('reads and refusals beside writes', () => {

  it('answers reads, capabilities and projectId refusals while a write runs; later writes wait their turn', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    const exporting = held({ success: true });
    bridge.exportProject.mockImplementationOnce(exporting.run);
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    native.queue.push(
      { call_id: 'export', method: 'exportProject', args: {} },
      { call_id: 'snapshot', method: 'getProjectSnapshot', args: { projectId: 'p1' } },
      { call_id: 'list', method: 'listProjects' },
      { call_id: 'current', method: 'getCurrentProject' },
      { call_id: 'caps', method: 'getCapabilities' },
      { call_id: 'state', method: 'player.getState' },
      { call_id: 'other', method: 'importMedia', args: { projectId: 'p2', media: [] } },
      { call_id: 'bad', method: 'applyTimeline', args: { projectId: 7 } },
      { call_id: 'mine', method: 'importMedia', args: { projectId: 'p1', media: [] } },
      { call_id: 'after', method: 'createProject', args: { name: 'later' } },
    );
    await tick(300);
    expect(native.results.map((r) => r.callId).sort()).toEqual(['bad', 'caps', 'current', 'list', 'other', 'snapshot', 'state']);
    expect(native.resultOf('snapshot')).toEqual({ project: { id: 'p1' } });
    expect(native.resultOf('other')).toMatchObject({ code: 'project_mismatch' });
    expect(native.resultOf('bad')).toMatchObject({ code: 'invalid_project_id' });
    expect(bridge.importMedia).not.toHaveBeenCalled();
    expect(bridge.createProject).not.toHaveBeenCalled();
    // The status keeps naming the write as the running call while the reads come and go.
    expect(native.reports.at(-1).runningCall).toMatchObject({ callId: 'export', method: 'exportProject' });
    exporting.release();
    await tick(0);
    expect(native.results.slice(-3).map((r) => r.callId)).toEqual(['export', 'mine', 'after']);
    expect(native.resultOf('mine')).toEqual({ got: { projectId: 'p1', media: [] } });
    expect(bridge.importMedia).toHaveBeenCalledOnce();
  });

  it('refuses a list beyond its bound as soon as the call is taken, before the method or the writes ahead run', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    const exporting = held({ success: true });
    bridge.exportProject.mockImplementationOnce(exporting.run);
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    const media = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `m${i}` }));
    native.queue.push(
      { call_id: 'export', method: 'exportProject', args: {} },
      { call_id: 'many', method: 'importMedia', args: { media: media(501) } },
      { call_id: 'nested', method: 'runAiEditingWorkflow', args: { goal: 'g', transcriptOverrides: [{ segments: new Array(10001).fill(0) }] } },
      { call_id: 'fits', method: 'importMedia', args: { media: media(500) } },
    );
    await tick(300);
    expect(native.results.map((r) => r.callId)).toEqual(['many', 'nested']);
    expect(native.resultOf('many')).toMatchObject({ error: true, code: 'invalid_argument', message: expect.stringContaining('importMedia media must hold at most 500 items (got 501)') });
    expect(native.resultOf('nested').message).toContain('runAiEditingWorkflow transcriptOverrides[0].segments must hold at most 10000 items (got 10001)');
    exporting.release();
    await tick(0);
    expect(bridge.importMedia).toHaveBeenCalledOnce();
    expect(bridge.runAiEditingWorkflow).not.toHaveBeenCalled();
    expect(native.results.map((r) => r.callId)).toEqual(['many', 'nested', 'export', 'fits']);
  });

  it('checks the projectId of a write in its turn when a write ahead of it opens that project', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    let current = 'p1';
    bridge.getCurrentProject.mockImplementation(async () => ({ id: current }));
    const opening = held({ id: 'p2' });
    bridge.openProject.mockImplementationOnce(() => opening.run().then((summary) => ((current = summary.id), summary)));
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    native.queue.push(
      { call_id: 'open', method: 'openProject', args: { id: 'p2' } },
      { call_id: 'into', method: 'importMedia', args: { projectId: 'p2', media: [] } },
      { call_id: 'elsewhere', method: 'importMedia', args: { projectId: 'p3', media: [] } },
    );
    await tick(300);
    expect(native.results.map((r) => [r.callId, r.result.code])).toEqual([['elsewhere', 'project_mismatch']]);
    opening.release();
    await tick(0);
    expect(native.results.map((r) => r.callId)).toEqual(['elsewhere', 'open', 'into']);
    expect(native.resultOf('into')).toEqual({ got: { projectId: 'p2', media: [] } });
  });

  it('refuses a write naming the project a switch ahead leaves once it has switched, not after the writes behind it', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    let current = 'p1';
    bridge.getCurrentProject.mockImplementation(async () => ({ id: current }));
    bridge.openProject.mockImplementation(async (args: any) => ((current = args.id), { id: args.id }));
    const opening = held({ id: 'p2' });
    bridge.openProject.mockImplementationOnce(() => opening.run().then((summary) => ((current = summary.id), summary)));
    const exporting = held({ success: true });
    bridge.exportProject.mockImplementationOnce(exporting.run);
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    // A switch running when the write comes.
    native.queue.push({ call_id: 'open', method: 'openProject', args: { id: 'p2' } }, { call_id: 'export', method: 'exportProject', args: {} });
    await tick(300);
    native.queue.push({ call_id: 'stale', method: 'importMedia', args: { projectId: 'p1', media: [] } });
    await tick(300);
    expect(native.results).toEqual([]);
    opening.release();
    await tick(0);
    expect(native.results.map((r) => r.callId).sort()).toEqual(['open', 'stale']);
    expect(native.resultOf('stale').message).toContain('expected p2, got p1');

    // A switch waiting behind the running export when the write comes: the project is current
    // then, but will not be in the write's turn. The export after the switch never ends.
    native.queue.push({ call_id: 'back', method: 'openProject', args: { id: 'p1' } }, { call_id: 'stuck', method: 'exportProject', args: {} });
    await tick(300);
    native.queue.push({ call_id: 'late', method: 'importMedia', args: { projectId: 'p2', media: [] } });
    await tick(300);
    expect(native.results).toHaveLength(2);
    exporting.release();
    await tick(0);
    expect(native.results.map((r) => r.callId).sort()).toEqual(['back', 'export', 'late', 'open', 'stale']);
    expect(native.resultOf('late').message).toContain('expected p1, got p2');
    expect(bridge.importMedia).not.toHaveBeenCalled();
  });

  it("hands each write the page's note of its arrival, made as it is taken or, behind a switch, once the switch has ended (given the notes made before, the one as it was taken first)", async () => {
    const native = new FakeNative();
    let current = 'p1';
    const opening = held({ id: 'p2' });
    const bridge = Object.assign(stubBridge(), {
      // The page notes the writes of the open project only.
      noteArrival: vi.fn((method: string, _earlier?: unknown) => (method === 'importMedia' ? { project: current } : null)),
    });
    bridge.openProject.mockImplementationOnce(() => opening.run().then((summary) => ((current = summary.id), summary)));
    native.queue.push(
      { call_id: 'before', method: 'importMedia', args: { media: [] } },
      { call_id: 'open', method: 'openProject', args: { id: 'p2' } },
      { call_id: 'after', method: 'importMedia', args: { media: [] } },
    );
    const taken = Date.now();
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    await tick(300);
    expect(bridge.noteArrival.mock.calls).toEqual([['importMedia'], ['openProject'], ['importMedia']]);
    expect(bridge.importMedia.mock.calls[0]).toEqual([{ media: [] }, { answerBy: taken + 120_000 - ANSWER_MARGIN_MS, arrival: { project: 'p1' }, signal: expect.any(AbortSignal) }]);
    // A switch the page notes nothing of gets its road as before.
    expect((bridge.openProject.mock.calls[0] as unknown[])[1]).toEqual({ answerBy: taken + 20_000 - ANSWER_MARGIN_MS, signal: expect.any(AbortSignal) });
    opening.release();
    await tick(0);
    expect(native.results.map((r) => r.callId)).toEqual(['before', 'open', 'after']);
    expect((bridge.importMedia.mock.calls[1] as unknown[])[1]).toMatchObject({ arrival: { project: 'p2' } });
    expect(bridge.noteArrival.mock.calls[3]).toEqual(['importMedia', [{ project: 'p1' }]]);
  });

  it('lets no read of the current project run during a project switch, nor a switch start during one', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    const opening = held({ id: 'p2' });
    bridge.openProject.mockImplementationOnce(opening.run);
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    native.queue.push({ call_id: 'open', method: 'openProject', args: { id: 'p2' } });
    await tick(300);
    native.queue.push({ call_id: 'snapshot', method: 'getProjectSnapshot' }, { call_id: 'list', method: 'listProjects' });
    await tick(300);
    // The list needs no current project; the snapshot waits for the project the switch opens.
    expect(native.results.map((r) => r.callId)).toEqual(['list']);
    expect(bridge.getProjectSnapshot).not.toHaveBeenCalled();
    opening.release();
    await tick(0);
    expect(native.results.map((r) => r.callId)).toEqual(['list', 'open', 'snapshot']);

    const reading = held({ project: { id: 'p2' } });
    bridge.getProjectSnapshot.mockImplementationOnce(reading.run);
    native.queue.push({ call_id: 'slow-read', method: 'getProjectSnapshot' });
    await tick(300);
    native.queue.push({ call_id: 'reopen', method: 'openProject', args: { id: 'p3' } });
    await tick(300);
    native.queue.push({ call_id: 'validate', method: 'validateProject' });
    await tick(300);
    // The switch waits for the read that was running; the read that came after it waits for the switch.
    expect(bridge.openProject).toHaveBeenCalledTimes(1);
    expect(bridge.validateProject).not.toHaveBeenCalled();
    reading.release();
    await tick(0);
    expect(native.results.slice(3).map((r) => r.callId)).toEqual(['slow-read', 'reopen', 'validate']);
  });
});

describe('a write nobody waits for any more', () => {
  it('is answered with its time limit, its signal aborted, and the next write runs at once; its page work ending later posts nothing', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    const importing = held({ got: 'late' });
    let road: { signal: AbortSignal } | undefined;
    bridge.importMedia.mockImplementationOnce(((_args: unknown, given: { signal: AbortSignal }) => ((road = given), importing.run())) as never);
    native.queue.push({ call_id: 'slow', method: 'importMedia', args: { media: [] } }, { call_id: 'next', method: 'createProject', args: { name: 'n' } });
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    await tick(119_000);
    expect(native.results).toEqual([]);
    expect(road!.signal.aborted).toBe(false);
    expect(native.reports.at(-1).runningCall).toMatchObject({ callId: 'slow' });
    await tick(1_000);
    expect(native.results).toEqual([
      { callId: 'slow', result: { error: true, message: 'importMedia timed out after 120000ms' } },
      { callId: 'next', result: { id: 'new', name: 'n' } },
    ]);
    expect(road!.signal.aborted).toBe(true);
    expect((road!.signal.reason as Error).message).toBe('importMedia timed out after 120000ms');
    importing.release();
    await tick(1_000);
    expect(native.results).toHaveLength(2);
    expect(native.reports.at(-1).runningCall).toBeNull();
  });

  it('when its caller gives up, is answered as cancelled at once and its signal aborted; a later call of the same method goes on untouched', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    const first = held({ success: true });
    const roads: { signal: AbortSignal }[] = [];
    bridge.exportProject
      .mockImplementationOnce(((_args: unknown, road: { signal: AbortSignal }) => (roads.push(road), first.run())) as never)
      .mockImplementationOnce(((_args: unknown, road: { signal: AbortSignal }) => (roads.push(road), new Promise(() => {}))) as never);
    const win = makeWindow(native, { zentuAI: bridge });
    evaluateEngine(win);
    native.queue.push({ call_id: 'e1', method: 'exportProject', args: {} }, { call_id: 'e2', method: 'exportProject', args: {} });
    await tick(300);
    expect(bridge.exportProject).toHaveBeenCalledTimes(1);
    win.dispatch('zentu-mcp-cancel', { detail: { callId: 'e1', method: 'exportProject' } });
    await tick(0);
    expect(native.results).toEqual([{ callId: 'e1', result: { error: true, message: 'Bridge 调用已取消: exportProject' } }]);
    expect(roads[0].signal.aborted).toBe(true);
    expect(bridge.exportProject).toHaveBeenCalledTimes(2);
    expect(native.reports.at(-1).runningCall).toMatchObject({ callId: 'e2' });
    // The cancel named its call: told again, or once the first export's work ends, it stops nothing else.
    win.dispatch('zentu-mcp-cancel', { detail: { callId: 'e1', method: 'exportProject' } });
    first.release();
    await tick(1_000);
    expect(roads[1].signal.aborted).toBe(false);
    expect(native.results.map((r) => r.callId)).toEqual(['e1']);
    expect(native.reports.at(-1).runningCall).toMatchObject({ callId: 'e2' });
  });

  it('being a switch, keeps reads of the current project back until its page work ends, while the writes behind it go on', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    const opening = held({ id: 'p2' });
    let road: { signal: AbortSignal } | undefined;
    bridge.openProject.mockImplementationOnce(((_args: unknown, given: { signal: AbortSignal }) => ((road = given), opening.run())) as never);
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    native.queue.push(
      { call_id: 'open', method: 'openProject', args: { id: 'p2' } },
      { call_id: 'after', method: 'importMedia', args: { media: [] } },
      { call_id: 'mine', method: 'importMedia', args: { projectId: 'p1', media: [] } },
    );
    await tick(300);
    native.queue.push({ call_id: 'snapshot', method: 'getProjectSnapshot' });
    await tick(24_000);
    expect(native.results).toEqual([]);
    await tick(1_000);
    expect(native.resultOf('open')).toEqual({ error: true, message: 'openProject timed out after 25000ms' });
    expect(road!.signal.aborted).toBe(true);
    // Meant for the project the switch would have opened: refused. Naming its own: run.
    expect(native.resultOf('after')).toMatchObject({ code: 'project_mismatch', message: expect.stringContaining('did not open a project') });
    expect(native.resultOf('mine')).toEqual({ got: { projectId: 'p1', media: [] } });
    expect(bridge.getProjectSnapshot).not.toHaveBeenCalled();
    opening.release();
    await tick(0);
    expect(native.resultOf('snapshot')).toEqual({ project: { id: 'p1' } });
    expect(native.results).toHaveLength(4);
  });
});

describe('two callers', () => {
  it("binds a write naming no project to its own caller's switches only: behind another caller's switch it is refused unless its project is open again", async () => {
    const native = new FakeNative();
    let current = 'p1';
    const placedIn: string[] = [];
    const bridge = Object.assign(stubBridge(), { applyTimeline: vi.fn(async () => (placedIn.push(current), { ok: true })) });
    bridge.getCurrentProject.mockImplementation(async () => ({ id: current }));
    bridge.openProject.mockImplementation(async (args: any) => ((current = args.id), { id: args.id }));
    bridge.importMedia.mockImplementation(async () => (placedIn.push(current), { ok: true }) as never);
    const opening = held(null);
    bridge.openProject.mockImplementationOnce(async (args: any) => (await opening.run(), (current = args.id), { id: args.id }));
    // The page's front tells the engine which project is open.
    const front = { bridge, attachFallback: vi.fn(), serveCall: (_method: string, run: (b: unknown) => unknown) => run(bridge), state: () => ({ backend: 'editor', projectId: current }) };
    evaluateEngine(makeWindow(native, { zentuAI: bridge, __ZENTU_AI_BRIDGE_FRONT__: front }));
    native.queue.push(
      { call_id: 'b-open', method: 'openProject', args: { id: 'p2' }, caller: 'mcp:2' },
      { call_id: 'a-write', method: 'applyTimeline', args: {}, caller: 'mcp:1' },
      { call_id: 'a-named', method: 'importMedia', args: { projectId: 'p2', media: [] }, caller: 'mcp:1' },
      { call_id: 'b-write', method: 'applyTimeline', args: {}, caller: 'mcp:2' },
      { call_id: 'b-back', method: 'openProject', args: { id: 'p1' }, caller: 'mcp:2' },
      { call_id: 'a-later', method: 'importMedia', args: { media: [] }, caller: 'mcp:1' },
    );
    await tick(300);
    opening.release();
    await tick(0);
    expect(native.resultOf('a-write')).toEqual({
      error: true,
      code: 'project_mismatch',
      message:
        "applyTimeline was not run: another agent's openProject taken before it (callId b-open) switched the open project to project p2. " +
        'A call that names no projectId acts only on the project its own caller last had open, project p1, which is not open now (project p2 is). ' +
        'Nothing of the call was stored in any project; name the project with projectId to say which one the call is for.',
    });
    // Naming its project, a write keeps its own check; the other caller's write follows its own switch;
    // and a write taken in p1 runs once p1 is open again.
    expect(['a-named', 'b-write', 'a-later'].map((id) => native.resultOf(id))).toEqual([{ ok: true }, { ok: true }, { ok: true }]);
    expect(placedIn).toEqual(['p2', 'p2', 'p1']);
    expect(bridge.applyTimeline).toHaveBeenCalledOnce();
  });
});

describe('announced calls', () => {
  it('polls as soon as a call is announced and takes every pending call in one poll', async () => {
    const native = new FakeNative();
    const win = makeWindow(native, { zentuAI: stubBridge() });
    evaluateEngine(win);
    await tick(0);
    const pollsBefore = native.polls;
    for (let i = 0; i < 20; i++) native.queue.push({ call_id: `c${i}`, method: 'listProjects', args: {} });
    win.dispatch('zentu-mcp-call', { detail: { callId: 'c0', method: 'listProjects', args: {} } });
    await tick(0); // no timer tick: the announcement alone starts the poll
    expect(native.results).toHaveLength(20);
    expect(native.pollArgs[pollsBefore].limit).toBeGreaterThanOrEqual(20);
    // One poll took all twenty; the poll right after the batch found the queue empty.
    expect(native.polls - pollsBefore).toBe(2);
  });

  it('takes a call announced while a write runs at once; a write then waits for its turn', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    let release: () => void = () => {};
    bridge.importMedia.mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve({ got: 'slow' }))));
    const win = makeWindow(native, { zentuAI: bridge });
    evaluateEngine(win);
    await tick(0);
    native.queue.push({ call_id: 'slow', method: 'importMedia', args: {} });
    win.dispatch('zentu-mcp-call', {});
    await tick(0);
    const pollsBefore = native.polls;
    native.queue.push({ call_id: 'next', method: 'applyTimeline', args: {} });
    win.dispatch('zentu-mcp-call', {}); // arrives while the slow call runs
    await tick(0);
    expect(native.polls).toBeGreaterThan(pollsBefore);
    expect(native.queue).toEqual([]);
    expect(native.results).toEqual([]);
    release();
    await tick(0);
    expect(native.results.map((r) => r.callId)).toEqual(['slow', 'next']);
  });

  it("keeps the page's generated copy of the table equal to the table", () => {
    expect([...BRIDGE_METHOD_NAMES]).toEqual(protocol.methods.map((row: { name: string }) => row.name));
    const filled = protocol.methods.map((row: Record<string, unknown>) => ({ ...protocol.defaults, project: null, routeWait: null, ...row }));
    expect(BRIDGE_METHODS.map((row) => ({ ...row }))).toEqual(
      filled.map((row: Record<string, unknown>) => Object.fromEntries(Object.keys(BRIDGE_METHODS[0]).map((key) => [key, row[key]]))),
    );
    expect([...BRIDGE_PAGE_MEMBERS]).toEqual(protocol.pageMembers);
    expect(BRIDGE_HOLD_MS).toBe(protocol.defaults.holdMs);
    const { about: _about, ...bounds } = protocol.inputBounds;
    expect(BRIDGE_INPUT_BOUNDS).toEqual(bounds);
  });
});

describe('console lines', () => {
  it('cuts the taken-calls line so large arguments are not kept by the console', async () => {
    const native = new FakeNative();
    native.queue.push({ call_id: 'big', method: 'applyTimeline', args: { pad: 'x'.repeat(50_000), aiAgentToken: 't' } });
    const bridge = { ...stubBridge(), applyTimeline: vi.fn(async (args: any) => ({ length: args.pad.length })) };
    evaluateEngine(makeWindow(native, { zentuAI: bridge }));
    await tick(0);
    expect(native.results).toEqual([{ callId: 'big', result: { length: 50_000 } }]); // the page got it all
    const line = logs.find((l) => l.startsWith('[zentu-bridge-engine] 取到 1 个调用:'))!;
    expect(line.length).toBeLessThan(1200);
    expect(line).toContain('"call_id":"big"');
    expect(line).toMatch(/… \(\d+ more characters\)$/);
    expect(line).not.toContain('aiAgentToken');
  });
});

describe('poll failures', () => {
  it('stops after sixteen failed polls in a row, but not after fifteen and a success', async () => {
    const native = new FakeNative();
    let failures = 15;
    native.override.bridge_take_pending_calls = (args) => {
      native.pollArgs.push(args);
      if (failures > 0) {
        failures--;
        return Promise.reject(new Error('no shell'));
      }
      return Promise.resolve([]);
    };
    evaluateEngine(makeWindow(native, { zentuAI: stubBridge() }));
    await tick(15 * 250);
    expect(native.polls).toBe(16); // 15 failures, then a success
    expect(logs.filter((l) => l.startsWith('[zentu-bridge-engine] 轮询失败:'))).toHaveLength(3);
    expect(native.reports.filter((r) => r.phase === 'poll_failed').at(-1).error).toBe('no shell');

    failures = 16;
    await tick(17 * 250);
    const pollsWhenStopped = native.polls;
    expect(logs).toContain('[zentu-bridge-engine] 连续失败过多');
    await tick(5000);
    expect(native.polls).toBe(pollsWhenStopped);
    const heartbeat = native.reports.filter((r) => r.phase === 'heartbeat').at(-1);
    expect(heartbeat).toMatchObject({ isPolling: true, consecutiveErrors: 16 });
  });

  it('runs the calls of a poll reply that came after the poll limit', async () => {
    const native = new FakeNative();
    let slow = true;
    native.override.bridge_take_pending_calls = (args) => {
      native.pollArgs.push(args);
      if (slow) {
        slow = false;
        return new Promise((resolve) => setTimeout(() => resolve([{ call_id: 'late', method: 'listProjects', args: {} }]), 6000));
      }
      return Promise.resolve([]);
    };
    evaluateEngine(makeWindow(native, { zentuAI: stubBridge() }));
    await tick(5000);
    expect(native.reports.some((r) => r.phase === 'poll_failed' && r.error === 'bridge_take_pending_calls timed out after 5000ms')).toBe(true);
    await tick(1500);
    expect(native.results).toEqual([{ callId: 'late', result: STORED }]);
  });
});

describe('fallback installation', () => {
  it('installs the fallback bridge when the page has none, and not over a page bridge', async () => {
    const native = new FakeNative();
    const win = makeWindow(native);
    evaluateEngine(win);
    expect(win.zentuAI.version).toBe('fallback-indexeddb');
    expect(win.vistrelAI).toBe(win.zentuAI);
    await expect(win.zentuAIReady).resolves.toBe(win.zentuAI);
    expect(win.__ZENTU_AI_BRIDGE_STATUS__).toBe('fallback_indexeddb_ready');
    expect(win.__ZENTU_AI_BRIDGE_ERROR__).toBeNull();

    const own = stubBridge();
    const other = makeWindow(new FakeNative(), { zentuAI: own });
    evaluateEngine(other);
    expect(other.zentuAI).toBe(own);
    expect(other.__ZENTU_AI_BRIDGE_STATUS__).toBeUndefined();
  });

  it("gives the fallback to the document's front instead, leaving the window to the front", () => {
    const attachFallback = vi.fn();
    const front = { bridge: stubBridge(), attachFallback, serveCall: vi.fn() };
    const win = makeWindow(new FakeNative(), { zentuAI: front.bridge, __ZENTU_AI_BRIDGE_FRONT__: front });
    evaluateEngine(win);
    expect(win.zentuAI).toBe(front.bridge);
    expect(attachFallback).toHaveBeenCalledOnce();
    expect(attachFallback.mock.calls[0][0].version).toBe('fallback-indexeddb');
  });
});

describe('the projectId of a call', () => {
  it('checks a given projectId against the current project before the method runs', async () => {
    const native = new FakeNative();
    const bridge = stubBridge();
    const win = makeWindow(native, { zentuAI: bridge });
    evaluateEngine(win);
    native.queue.push(
      { call_id: 'other', method: 'importMedia', args: { projectId: 'p2', media: [] } },
      { call_id: 'same', method: 'importMedia', args: { projectId: 'p1', media: [] } },
      { call_id: 'bad', method: 'getProjectSnapshot', args: { projectId: 7 } },
      { call_id: 'none', method: 'validateProject', args: {} },
      { call_id: 'create', method: 'createProject', args: { projectId: 'p2', name: 'n' } },
      { call_id: 'gone', method: 'applyProject', args: { projectId: 'p9' } },
      { call_id: 'blank', method: 'importMedia', args: { projectId: '', media: [] } },
    );
    await tick(300);
    expect(native.results).toHaveLength(7);
    expect(['other', 'same', 'bad', 'none', 'create', 'gone', 'blank'].map((id) => [id, native.resultOf(id).code ?? null])).toEqual([
      ['other', 'project_mismatch'],
      ['same', null],
      ['bad', 'invalid_project_id'],
      ['none', null],
      ['create', null],
      // A project that is not stored is named as such: opening it first would not help.
      ['gone', 'project_not_found'],
      // An empty projectId makes no comparison.
      ['blank', null],
    ]);
    expect(native.resultOf('other')).toEqual({
      error: true,
      code: 'project_mismatch',
      message: 'importMedia target project mismatch: expected p1, got p2',
    });
    expect(native.resultOf('gone').message).toBe('Project not found: p9');
    expect(native.resultOf('bad').message).toBe('projectId must be the id of a project, a string (got 7); the call was not run.');
    expect(bridge.importMedia).toHaveBeenCalledTimes(2);
    expect(bridge.getProjectSnapshot).not.toHaveBeenCalled();
  });
});
