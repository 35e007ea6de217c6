// The start sequence that publishes the bridge outside the editor route: wait for the desktop
// shell, take over from the desktop engine's fallback bridge, publish the bridge, then, once the
// page has drawn, make sure a project is open (the one the fallback made current for an agent,
// else the standby project) and announce it.
import type { EditorCore } from '@/editor/core/editor-core';
import { getShellCore } from '@/editor/services/cloud/app-api';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import {
  bootstrapZentuAiBridgeRuntime,
  notifyZentuAiProjectLoaded,
  publishZentuAiBridge,
  setBridgeStatus,
  type ZentuAiBridgeOptions,
} from './bridge';
import { errorMessage } from './input';

export const STANDBY_PROJECT_NAME = 'AI代理待命项目';
export const SHELL_CHECK_LIMIT = 60;
export const SHELL_CHECK_INTERVAL_MS = 500;

export interface AgentRuntimeOptions extends Omit<ZentuAiBridgeOptions, 'editor'> {
  editor: EditorCore;
  shellCheckIntervalMs?: number;
  shellCheckLimit?: number;
  /** Prepares what the editor needs before it opens a project (the time module, by default). */
  prepare?: () => Promise<unknown>;
  /** Resolves when the standby project may be made without holding back the page's first draw. */
  settle?: (editor: EditorCore) => Promise<void>;
}

export { isEditorRoute } from './editor-route';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

interface FallbackBridgeWindow {
  zentuAI?: { handOver?: () => Promise<unknown> };
}

/**
 * Asks the desktop engine's fallback bridge, when it is the one on the window, to hand over: it
 * stops serving project calls and answers, once its running calls have ended, with the project it
 * made current for an agent. Null when there is no fallback or it never chose a project.
 */
export async function takeOverFromFallbackBridge(): Promise<string | null> {
  if (typeof window === 'undefined') return null;
  const current = (window as unknown as FallbackBridgeWindow).zentuAI;
  if (!current || typeof current.handOver !== 'function') return null;
  const id = await current.handOver();
  return typeof id === 'string' && id !== '' ? id : null;
}

/** The longest the standby project waits for the page's first list to be read before it is made anyway. */
export const STANDBY_SETTLE_LIMIT_MS = 3000;

const nextFrame = () =>
  new Promise<void>((resolve) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 16)));

/**
 * Resolves once the page has drawn what it shows first: the saved projects list read (or
 * STANDBY_SETTLE_LIMIT_MS passed, on a page that reads none), then two frames, so that list is on
 * screen, and one more turn of the event loop.
 */
export async function afterFirstDraw(editor: EditorCore): Promise<void> {
  const lifecycle = editor.lifecycle;
  const settled = () => lifecycle.getIsInitialized() && !lifecycle.getIsLoading();
  if (!settled()) {
    await new Promise<void>((resolve) => {
      const timer = setTimeout(finish, STANDBY_SETTLE_LIMIT_MS);
      const unsubscribe = lifecycle.subscribe(() => settled() && finish());
      function finish() {
        clearTimeout(timer);
        unsubscribe();
        resolve();
      }
    });
  }
  await nextFrame();
  await nextFrame();
  await sleep(0);
}

/**
 * Starts the runtime; the returned stop function cancels it and runs the collected cleanups in
 * reverse. The bridge is published as soon as the shell is there, before the time module is loaded
 * and before the page has a project, so that agents' calls that need neither (listing projects
 * above all) answer while the page is still drawing. The project that the other calls need (the
 * one the fallback made current for an agent, else the standby project) is opened, once the time
 * module is loaded, after the page's first draw, or at once when such a call comes first; those
 * calls wait for both.
 */
export function startZentuAgentRuntime(options: AgentRuntimeOptions): () => void {
  const cleanups: Array<() => void> = [bootstrapZentuAiBridgeRuntime()];
  let cancelled = false;
  const { editor } = options;
  const interval = options.shellCheckIntervalMs ?? SHELL_CHECK_INTERVAL_MS;
  const limit = options.shellCheckLimit ?? SHELL_CHECK_LIMIT;

  const failed = (error: unknown) => {
    console.error('[zentu-agent-runtime] Failed to start:', error);
    setBridgeStatus('failed', errorMessage(error));
  };

  // Opens the project calls need; a failed attempt is reported and the next call tries again.
  const ensureProject = async (agentProjectId: string | null): Promise<void> => {
    if (editor.project.getActiveOrNull()) return;
    const lifecycle = editor.lifecycle;
    await lifecycle.loadAllProjects();
    if (editor.project.getActiveOrNull()) return;
    const saved = lifecycle.getSavedProjects();
    const kept = agentProjectId === null ? undefined : saved.find((p) => p.id === agentProjectId);
    const standby = saved.find((p) => p.name === STANDBY_PROJECT_NAME);
    if (kept) await lifecycle.loadProject({ id: kept.id });
    else if (standby) await lifecycle.loadProject({ id: standby.id });
    else await lifecycle.createNewProject({ name: STANDBY_PROJECT_NAME });
  };

  const run = async () => {
    try {
      setBridgeStatus('waiting_tauri', null);
      let found = false;
      for (let attempt = 0; attempt < limit; attempt += 1) {
        if (cancelled) return;
        if (getShellCore()) {
          found = true;
          break;
        }
        if (attempt + 1 < limit) await sleep(interval);
      }
      if (!found || cancelled) return;
      // The time module compiles while the bridge takes over and answers; only the calls that
      // open or touch a project wait for it.
      const prepare = options.prepare ?? (() => loadVistrelModule());
      let preparing = prepare();
      preparing.catch(() => undefined);
      const previousId = editor.project.getActiveOrNull()?.metadata.id ?? null;
      const agentProjectId = await takeOverFromFallbackBridge();
      if (cancelled) return;

      let opened = editor.project.getActiveOrNull() !== null;
      let opening: Promise<void> | null = null;
      const gate = {
        isOpen: () => opened,
        open: () =>
          (opening ??= preparing
            .then(() => ensureProject(agentProjectId))
            .then(
              () => {
                opened = true;
              },
              (error: unknown) => {
                opening = null;
                preparing = prepare();
                preparing.catch(() => undefined);
                throw error;
              },
            )),
      };
      setBridgeStatus('registering', null);
      const registration = publishZentuAiBridge({ ...options, projectGate: gate });
      cleanups.push(registration.dispose);
      if (!opened) {
        await (options.settle ?? afterFirstDraw)(editor);
        if (cancelled) return;
        await gate.open();
        if (cancelled) return;
      }
      registration.announce();
      notifyZentuAiProjectLoaded({ editor, previousProjectId: previousId });
    } catch (error) {
      if (!cancelled) failed(error);
    }
  };
  void run();

  return () => {
    cancelled = true;
    for (const cleanup of cleanups.reverse()) {
      try {
        cleanup();
      } catch (error) {
        console.error('[zentu-agent-runtime] cleanup failed:', error);
      }
    }
  };
}
