'use client';

import { useEffect } from 'react';
import { usePathname } from 'next/navigation';
import { isEditorRoute } from '../../../../editor/ai-editing/automation/editor-route';

/**
 * The runtime's code (the whole agent bridge over the page's editor) in a chunk of its own: the
 * page that starts with it draws without waiting for it. Its loading starts as soon as this module
 * runs in the page, before the page is hydrated.
 */
let runtimeCode: Promise<[typeof import('../../../../editor/ai-editing/automation/runtime'), typeof import('../../../../editor/ai-editing/automation/mcp-bridge-adapter'), typeof import('@/ui/shell/page-editor')]> | null = null;
function loadRuntimeCode() {
  runtimeCode ??= Promise.all([import('../../../../editor/ai-editing/automation/runtime'), import('../../../../editor/ai-editing/automation/mcp-bridge-adapter'), import('@/ui/shell/page-editor')]);
  return runtimeCode;
}

// The one running runtime of the page (its stop function once started), shared by the early start
// below and the provider, so that neither starts a second one.
let running: { stop: (() => void) | null; cancelled: boolean } | null = null;

/** Starts the runtime (the agent bridge and the page's own poller) unless it runs already. */
function startRuntime(): void {
  if (running) return;
  const entry: { stop: (() => void) | null; cancelled: boolean } = { stop: null, cancelled: false };
  running = entry;
  loadRuntimeCode().then(
    ([runtime, adapter, pageEditor]) => {
      if (entry.cancelled) return;
      const stopRuntime = runtime.startZentuAgentRuntime({ editor: pageEditor.getPageEditor() });
      const stopPoller = adapter.startMcpHttpBridgeAdapter();
      entry.stop = () => {
        stopPoller();
        stopRuntime();
      };
    },
    (error: unknown) => {
      if (running === entry) running = null;
      console.error('[zentu-agent-runtime] Failed to load:', error);
    },
  );
}

function stopRuntime(): void {
  const entry = running;
  running = null;
  if (!entry) return;
  entry.cancelled = true;
  entry.stop?.();
}

// Outside the editor route the runtime starts as soon as this module runs, before the page is
// hydrated, so that agents' first calls do not wait for the page's first render.
if (typeof window !== 'undefined') {
  if (isEditorRoute(window.location.pathname)) void loadRuntimeCode().catch(() => undefined);
  else startRuntime();
}

/**
 * Mounted in the root layout: keeps the agent bridge published on every route but the editor's,
 * over the page's one editor (built on the page's persistent storage).
 */
export function ZentuAgentRuntimeProvider() {
  const onEditor = isEditorRoute(usePathname());
  useEffect(() => {
    if (onEditor) return;
    startRuntime();
    return stopRuntime;
  }, [onEditor]);
  return null;
}
