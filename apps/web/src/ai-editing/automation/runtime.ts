// The start sequence that publishes the bridge outside the editor route: wait for the desktop
// shell, make sure a project is open (the standby project), then register.
import type { EditorCore } from '@/core/editor-core';
import { getShellCore } from '@/services/cloud/app-api';
import { getProjectLifecycle } from '@/services/project';
import { loadVistrelModule } from '@/wasm/vistrel-module';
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

export function isEditorRoute(pathname: string | null | undefined): boolean {
  return typeof pathname === 'string' && (pathname === '/editor' || pathname.startsWith('/editor/'));
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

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
      if (!editor.project.getActiveOrNull()) {
        const lifecycle = getProjectLifecycle(editor);
        await lifecycle.loadAllProjects();
        if (cancelled) return;
        const standby = lifecycle.getSavedProjects().find((p) => p.name === STANDBY_PROJECT_NAME);
        if (standby) await lifecycle.loadProject({ id: standby.id });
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
