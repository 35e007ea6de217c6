// The start sequence of the bridge outside the editor route: attach the editor (loaded later) to the
// document's bridge front (published at the document's start, or, without that, once the desktop
// shell is seen), then, once the page has drawn, make sure a project is open (the one the fallback
// made current for an agent, else the one that was current when the page's web process crashed,
// else the standby project) and announce it; a page reloaded after a crash tells the person so.
import type { EditorCore } from '@/editor/core/editor-core';
import type { TProjectMetadata } from '@/model/project/types';
import { getShellCore } from '@/editor/services/cloud/app-api';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import type { ZentuAiBridge, ZentuAiBridgeOptions } from './bridge';
import { documentFront, publishedFront } from './bridge-front';
import {
  announceProject,
  bootstrapZentuAiBridgeRuntime,
  forgetClosedProject,
  notifyZentuAiProjectLoaded,
  onProjectEvent,
  setBridgeStatus,
} from './bridge-window';
import { documentCrashNotice, type CrashNotice } from './crash-restore';
import { errorMessage } from './input';
import { currentProjectSummary, summarizeMetadata } from './snapshot';
import { STANDBY_PROJECT_NAME } from './standby-project';

export { STANDBY_PROJECT_NAME } from './standby-project';
export const SHELL_CHECK_LIMIT = 60;
export const SHELL_CHECK_INTERVAL_MS = 500;

export interface AgentRuntimeOptions extends Omit<ZentuAiBridgeOptions, 'editor'> {
  /** The page's editor, when it is loaded already. */
  editor?: EditorCore;
  /**
   * Loads the page's editor (its core's code) when `editor` is not given: the bridge is published
   * before it, and the calls that need it wait for it.
   */
  loadEditor?: () => Promise<EditorCore>;
  /** The stored projects, read without the editor core: listProjects before `loadEditor` has answered. */
  listStoredProjects?: () => Promise<TProjectMetadata[]>;
  /** Builds the bridge over the loaded editor (the bridge's own code loads with its first use). */
  createBridge?: (options: ZentuAiBridgeOptions) => Promise<ZentuAiBridge>;
  shellCheckIntervalMs?: number;
  shellCheckLimit?: number;
  /** Prepares what the editor needs before it opens a project (the time module, by default). */
  prepare?: () => Promise<unknown>;
  /** Resolves when the standby project may be made without holding back the page's first draw. */
  settle?: (editor: EditorCore) => Promise<void>;
  /** Called once the bridge has announced its project: background work that must not hold it back starts here. */
  afterReady?: () => void;
  /**
   * The project that was current when the page's previous document crashed (the desktop keeps it
   * until a document names a current project of its own), and the notice the person is owed after
   * it. The document's by default (crash-restore.ts).
   */
  crashNotice?: CrashNotice;
}

export { isEditorRoute } from './editor-route';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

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

const defaultCreateBridge = (options: ZentuAiBridgeOptions) =>
  import('./bridge').then((bridge) => bridge.createZentuAiBridge(options));

/**
 * Starts the runtime; the returned stop function cancels it and runs the collected cleanups in
 * reverse. The bridge is published as soon as the shell is there, before the editor core and the
 * time module are loaded and before the page has a project, so that agents' calls that need none of
 * them (listing projects above all) answer while the page is still loading. The other calls wait
 * for the editor core; those that need the project (the one the fallback made current for an
 * agent, else the standby project) wait, once the time module is loaded, until it is open: after
 * the page's first draw, or at once when such a call comes first.
 */
export function startZentuAgentRuntime(options: AgentRuntimeOptions): () => void {
  const cleanups: Array<() => void> = [bootstrapZentuAiBridgeRuntime()];
  let cancelled = false;
  const {
    editor: given,
    loadEditor,
    listStoredProjects,
    createBridge = defaultCreateBridge,
    crashNotice = documentCrashNotice,
    ...bridgeOptions
  } = options;
  if (!given && !(loadEditor && listStoredProjects)) throw new Error('startZentuAgentRuntime needs an editor or a way to load one');
  const interval = options.shellCheckIntervalMs ?? SHELL_CHECK_INTERVAL_MS;
  const limit = options.shellCheckLimit ?? SHELL_CHECK_LIMIT;

  // The editor, loaded once (again after a failed load); the project active when it came is noted
  // before anything opens another.
  let previousId: string | null = null;
  let editorLoad: Promise<EditorCore> | null = null;
  const editorReady = () =>
    (editorLoad ??= (given ? Promise.resolve(given) : loadEditor!()).then(
      (editor) => {
        previousId = editor.project.getActiveOrNull()?.metadata.id ?? null;
        return editor;
      },
      (error: unknown) => {
        editorLoad = null;
        throw error;
      },
    ));

  const failed = (error: unknown) => {
    console.error('[zentu-agent-runtime] Failed to start:', error);
    setBridgeStatus('failed', errorMessage(error));
  };

  // Opens the project calls need, unless one is open by then (a person or an agent may have opened
  // one meanwhile): the one the fallback made current for an agent in this document, else the one
  // that was current when the previous document crashed, else the standby project (made when there
  // is none). A failed attempt is reported and the next call tries again.
  const ensureProject = async (editor: EditorCore, agentProjectId: string | null): Promise<void> => {
    if (editor.project.getActiveOrNull()) return;
    const restored = await crashNotice.restore();
    await editor.lifecycle.openUnlessOpen((saved) => {
      const stored = (id: string | null) => (id === null ? undefined : saved.find((p) => p.id === id));
      const chosen = stored(agentProjectId) ?? stored(restored.projectId) ?? saved.find((p) => p.name === STANDBY_PROJECT_NAME);
      return chosen ? { id: chosen.id } : { name: STANDBY_PROJECT_NAME };
    });
    // After a crash the person is told once a project is open (unless the editor route told them).
    crashNotice.tell(editor);
  };

  const run = async () => {
    try {
      // The shell's early script published the document's front at its start; without it (outside
      // the shell at the document's start) the front is published once the shell is seen.
      let front = publishedFront();
      if (!front) {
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
        setBridgeStatus('registering', null);
        front = documentFront(
          given ? null : { listProjects: async () => (await listStoredProjects!()).map((metadata) => summarizeMetadata(metadata, null)) },
        );
      }
      // The time module compiles while the front answers; only the calls that open or touch a
      // project wait for it.
      const prepare = options.prepare ?? (() => loadVistrelModule());
      let preparing = prepare();
      preparing.catch(() => undefined);

      let opened = given ? given.project.getActiveOrNull() !== null : false;
      let opening: Promise<void> | null = null;
      const gate = {
        isOpen: () => opened,
        open: () =>
          (opening ??= Promise.all([editorReady(), preparing, attachment.handedOver])
            .then(([editor, , left]) => ensureProject(editor, left.projectId))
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
      // From here the fallback serves no call: the front sends them to this editor, once the
      // fallback's running calls have ended.
      const attachment = front.attachEditor({
        load: () => editorReady().then((editor) => createBridge({ ...bridgeOptions, editor, projectGate: gate })),
        on: onProjectEvent,
      });
      cleanups.push(attachment.detach);
      await attachment.load();
      const loaded = await editorReady();
      if (cancelled) return;
      cleanups.push(forgetClosedProject(loaded));
      if (!loaded.project.getActiveOrNull()) {
        await (options.settle ?? afterFirstDraw)(loaded);
        if (cancelled) return;
        await gate.open();
        if (cancelled) return;
      }
      opened = true;
      announceProject(currentProjectSummary(loaded));
      notifyZentuAiProjectLoaded({ editor: loaded, previousProjectId: previousId });
      options.afterReady?.();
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
