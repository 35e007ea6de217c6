// The start sequence that publishes the bridge outside the editor route: wait for the desktop
// shell, take over from the desktop engine's fallback bridge, make sure a project is open (the one
// the fallback made current for an agent, else the standby project), then register.
import type { EditorCore } from '@/editor/core/editor-core';
import { getShellCore } from '@/editor/services/cloud/app-api';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import {
  bootstrapZentuAiBridgeRuntime,
  notifyZentuAiProjectLoaded,
  registerZentuAiBridge,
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

/** Starts the runtime; the returned stop function cancels it and runs the collected cleanups in reverse. */
export function startZentuAgentRuntime(options: AgentRuntimeOptions): () => void {
  const cleanups: Array<() => void> = [bootstrapZentuAiBridgeRuntime()];
  let cancelled = false;
  const { editor } = options;
  const interval = options.shellCheckIntervalMs ?? SHELL_CHECK_INTERVAL_MS;
  const limit = options.shellCheckLimit ?? SHELL_CHECK_LIMIT;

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
      await (options.prepare ?? (() => loadVistrelModule()))();
      if (cancelled) return;
      const previousId = editor.project.getActiveOrNull()?.metadata.id ?? null;
      setBridgeStatus('ensuring_project', null);
      const agentProjectId = await takeOverFromFallbackBridge();
      if (cancelled) return;
      if (!editor.project.getActiveOrNull()) {
        const lifecycle = editor.lifecycle;
        await lifecycle.loadAllProjects();
        if (cancelled) return;
        const saved = lifecycle.getSavedProjects();
        const kept = agentProjectId === null ? undefined : saved.find((p) => p.id === agentProjectId);
        const standby = saved.find((p) => p.name === STANDBY_PROJECT_NAME);
        if (kept) await lifecycle.loadProject({ id: kept.id });
        else if (standby) await lifecycle.loadProject({ id: standby.id });
        else await lifecycle.createNewProject({ name: STANDBY_PROJECT_NAME });
      }
      if (cancelled) return;
      setBridgeStatus('registering', null);
      cleanups.push(registerZentuAiBridge(options));
      notifyZentuAiProjectLoaded({ editor, previousProjectId: previousId });
    } catch (error) {
      console.error('[zentu-agent-runtime] Failed to start:', error);
      setBridgeStatus('failed', errorMessage(error));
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
