// The page's own poller of the bridge queue. It sends no client id, so the desktop answers every
// poll with an empty list and only the injected engine runs calls; it stays dormant there. Fed a
// call, it normalises the arguments, runs the method on `zentuAI` and posts the result.
import { withTimeLimit } from '@/base/utils/time-limit';
import { getShellCore } from '@/editor/services/cloud/app-api';
import { BRIDGE_HOLD_MS } from './bridge-methods.generated';
import { normalizeBridgeInput, number, requiredText } from './mcp-bridge-normalize';

export const POLL_INTERVAL_MS = 250;
export const START_DELAY_MS = 500;
const SHELL_RETRY_MS = 1000;
const SHELL_RETRY_LIMIT = 30;
const FAILURE_LIMIT = 15;
const RESTART_DELAY_MS = 30000;
const INVOKE_TIMEOUT_MS = 5000;

export interface PolledCall {
  call_id: string;
  method: string;
  args: Record<string, unknown>;
}

type Bridge = Record<string, unknown>;
interface PollerWindow {
  zentuAI?: Bridge;
  zentuAIReady?: Promise<Bridge>;
}

/** The calls of a poll reply, read leniently. */
export function readPolledCalls(reply: unknown): PolledCall[] {
  if (!Array.isArray(reply)) return [];
  const calls: PolledCall[] = [];
  for (const item of reply) {
    if (!item || typeof item !== 'object' || Array.isArray(item)) continue;
    const { call_id, method, args } = item as Record<string, unknown>;
    if (typeof call_id !== 'string' || typeof method !== 'string') continue;
    calls.push({ call_id, method, args: args && typeof args === 'object' && !Array.isArray(args) ? (args as Record<string, unknown>) : {} });
  }
  return calls;
}

/** Plain JSON: dates as ISO texts, binary buffers as a marker. Throws when the value has no JSON form. */
export function toPlainJson(value: unknown): unknown {
  const text = JSON.stringify(value, function replacer(this: unknown, key, v) {
    const raw = (this as Record<string, unknown>)[key];
    if (raw instanceof Date) return raw.toISOString();
    if (raw instanceof ArrayBuffer || ArrayBuffer.isView(raw)) return { __type: 'ArrayBuffer', __omitted: true };
    return v;
  });
  if (text === undefined) throw new Error('Bridge 方法没有返回可序列化的结果');
  return JSON.parse(text);
}

function describeError(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function waitForBridge(win: PollerWindow, timeoutMs = BRIDGE_HOLD_MS): Promise<Bridge> {
  if (win.zentuAI) return Promise.resolve(win.zentuAI);
  if (win.zentuAIReady) return win.zentuAIReady;
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const timer = setInterval(() => {
      if (win.zentuAI) {
        clearInterval(timer);
        resolve(win.zentuAI);
      } else if (Date.now() - started >= timeoutMs) {
        clearInterval(timer);
        reject(new Error('等待 zentuAI Bridge 超时'));
      }
    }, 100);
  });
}

function callFn(target: unknown, name: string, ...args: unknown[]): unknown {
  const fn = target && typeof target === 'object' ? (target as Record<string, unknown>)[name] : undefined;
  if (typeof fn !== 'function') throw new Error(`zentuAI 缺少方法: ${name}`);
  return (fn as (...a: unknown[]) => unknown).apply(target, args);
}

/** Runs one call on the bridge with its normalised input. */
export async function runPolledCall(bridge: Bridge, call: PolledCall): Promise<unknown> {
  const parts = call.method.split('.');
  if (parts.length > 2) throw new Error(`不支持的多层方法: ${call.method}`);
  if (parts.length === 2) {
    const [namespace, fn] = parts;
    const target = bridge[namespace];
    if (namespace === 'player') {
      if (fn === 'play' || fn === 'pause') {
        await callFn(target, fn);
        return { ok: true };
      }
      if (fn === 'seek') {
        await callFn(target, 'seek', number(call.args.seconds, 0));
        return { ok: true };
      }
      if (fn === 'getState') return callFn(target, 'getState');
      throw new Error(`未知的 player 方法: ${fn}`);
    }
    if (namespace === 'localMedia') {
      if (fn === 'listFolder' || fn === 'authorizeFolder' || fn === 'readFile') return callFn(target, fn, requiredText(call.args, 'path'));
      if (['pickFolder', 'getAuthorizedRoots', 'revokeRoots', 'isAvailable', 'desktopInfo'].includes(fn)) return callFn(target, fn);
      throw new Error(`未知的 localMedia 方法: ${fn}`);
    }
    throw new Error(`未知的命名空间: ${namespace}`);
  }
  const input = normalizeBridgeInput(call.method, call.args);
  return input === null ? callFn(bridge, call.method) : callFn(bridge, call.method, input);
}

interface PollerState {
  timer: ReturnType<typeof setTimeout> | ReturnType<typeof setInterval> | null;
  inProgress: boolean;
  failures: number;
  started: boolean;
}

const state: PollerState = { timer: null, inProgress: false, failures: 0, started: false };

function stopPolling(): void {
  if (state.timer !== null) {
    clearTimeout(state.timer as ReturnType<typeof setTimeout>);
    clearInterval(state.timer as ReturnType<typeof setInterval>);
  }
  state.timer = null;
  state.started = false;
}

function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  return withTimeLimit(promise, ms, () => new Error(message));
}

async function postResult(callId: string, result: unknown): Promise<void> {
  try {
    await getShellCore()?.invoke('bridge_result', { callId, result });
  } catch {
    // a lost answer is the native side's time-out to report
  }
}

export async function pollOnce(win: PollerWindow = window as unknown as PollerWindow): Promise<void> {
  if (state.inProgress) return;
  state.inProgress = true;
  try {
    let calls: PolledCall[];
    try {
      const core = getShellCore();
      if (!core) throw new Error('shell unavailable');
      const reply = await withTimeout(core.invoke('bridge_take_pending_calls', { limit: 8 }), INVOKE_TIMEOUT_MS, 'invoke 超时 5s');
      calls = readPolledCalls(reply);
      state.failures = 0;
    } catch {
      state.failures += 1;
      if (state.failures > FAILURE_LIMIT) {
        stopPolling();
        state.timer = setTimeout(() => {
          state.failures = 0;
          beginPolling(win, 0);
        }, RESTART_DELAY_MS);
      }
      return;
    }
    for (const call of calls) {
      let result: unknown;
      try {
        const bridge = await waitForBridge(win);
        result = toPlainJson(await runPolledCall(bridge, call));
      } catch (error) {
        result = { error: true, message: describeError(error) };
      }
      await postResult(call.call_id, result);
    }
  } finally {
    state.inProgress = false;
  }
}

function beginPolling(win: PollerWindow, attempt: number): void {
  if (!getShellCore()) {
    if (attempt < SHELL_RETRY_LIMIT) state.timer = setTimeout(() => beginPolling(win, attempt + 1), SHELL_RETRY_MS);
    return;
  }
  state.failures = 0;
  state.started = true;
  void pollOnce(win);
  state.timer = setInterval(() => void pollOnce(win), POLL_INTERVAL_MS);
}

/** Starts the poller 500 ms from now; the returned function cancels the start or stops polling. */
export function startMcpHttpBridgeAdapter(): () => void {
  if (typeof window === 'undefined') return () => {};
  // Started, or a start already scheduled: one poller per page.
  if (state.started || state.timer !== null) return stopPolling;
  const win = window as unknown as PollerWindow;
  state.timer = setTimeout(() => beginPolling(win, 0), START_DELAY_MS);
  return stopPolling;
}
