// The page's one running agent runtime outside the editor route: started as soon as this module is
// evaluated, which the page's instrumentation does before the page hydrates, so that agents' first
// calls wait neither for the page's first render nor for the editor core's code. The provider in
// the root layout stops it on the editor route and starts it again when the page leaves it.
import { isEditorRoute } from '@/editor/ai-editing/automation/editor-route';
import { startZentuAgentRuntime } from '@/editor/ai-editing/automation/runtime';
import { warmAgentWork } from '@/editor/ai-editing/warm-up';
import { storageService } from '@/editor/storage/storage-service';
import { loadedPageEditor, loadPageEditor } from '@/ui/shell/page-editor-load';

let running: { stop: () => void } | null = null;

/** Starts the runtime (the agent bridge and the page's own poller) unless it runs already. */
export function startAgentRuntime(): void {
  if (running) return;
  let cancelled = false;
  let stopPoller: (() => void) | null = null;
  // Back from the editor route the editor is there already; on a fresh page its code loads later.
  const editor = loadedPageEditor();
  // The projects database opens while the page's scripts are still evaluated; the first list then
  // reads on an open connection (a failed open is reported by that read, which tries again).
  if (!editor) storageService.projects.open().catch(() => {});
  // Once the bridge is ready, what an agent's first folder workflow needs is readied in the background.
  const afterReady = () => void warmAgentWork();
  const stopRuntime = startZentuAgentRuntime(
    editor
      ? { editor, afterReady }
      : { loadEditor: loadPageEditor, listStoredProjects: () => storageService.loadAllProjectsMetadata({ cards: false }), afterReady },
  );
  // The page's own queue poller, with its schemas in a chunk of their own.
  import('@/editor/ai-editing/automation/mcp-bridge-adapter').then(
    (adapter) => {
      if (!cancelled) stopPoller = adapter.startMcpHttpBridgeAdapter();
    },
    (error: unknown) => console.error('[zentu-agent-runtime] Failed to load:', error),
  );
  running = {
    stop: () => {
      cancelled = true;
      stopPoller?.();
      stopRuntime();
    },
  };
}

export function stopAgentRuntime(): void {
  const entry = running;
  running = null;
  entry?.stop();
}

if (typeof window !== 'undefined' && !isEditorRoute(window.location.pathname)) startAgentRuntime();
