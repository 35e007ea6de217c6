// The start sequence that publishes the bridge outside the editor route: wait for the desktop
// shell, make sure a project is open (the standby project), then register.
import type { EditorCore } from '@/core/editor-core';
import { getShellCore } from '@/services/cloud/app-api';
import { loadVistrelModule } from '@/wasm/vistrel-module';
import {
  bootstrapZentuAiBridgeRuntime,
  notifyZentuAiProjectLoaded,
  registerZentuAiBridge,
  setBridgeStatus,
  type ZentuAiBridgeOptions,
} from './bridge';
import { errorMessage } from './input';
import { createStoredProject, listStoredProjects, loadStoredProject } from './project-ops';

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
  return typeof pathname === 'string' && pathname.startsWith('/editor/');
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
        const stored = await listStoredProjects(editor, options.lifecycle);
        if (cancelled) return;
        const standby = stored.find((p) => p.name === STANDBY_PROJECT_NAME);
        if (standby) await loadStoredProject(editor, standby.id, options.lifecycle);
        else await createStoredProject(editor, STANDBY_PROJECT_NAME, options.lifecycle);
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

/**
 * The editor route's registration: bootstraps at once, publishes the bridge while a project is
 * active and withdraws it while none is (or another one is loading).
 */
export function bindZentuAiToEditor(options: ZentuAiBridgeOptions): () => void {
  const cleanupBootstrap = bootstrapZentuAiBridgeRuntime();
  const { editor } = options;
  let dispose: (() => void) | null = null;
  let registeredFor: string | null = null;
  const sync = () => {
    const active = editor.project.getActiveOrNull()?.metadata.id ?? null;
    const loading = editor.project.getIsLoading();
    if (active === registeredFor && !loading) return;
    if (dispose && (active !== registeredFor || loading)) {
      dispose();
      dispose = null;
      registeredFor = null;
    }
    if (active && !loading && !dispose) {
      try {
        dispose = registerZentuAiBridge(options);
        registeredFor = active;
      } catch (error) {
        console.error('[zentu-ai] registration failed:', error);
      }
    }
  };
  const unsubscribe = editor.project.subscribe(sync);
  sync();
  return () => {
    unsubscribe();
    dispose?.();
    cleanupBootstrap();
  };
}
