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
if (typeof window !== 'undefined') void loadRuntimeCode().catch(() => undefined);

/**
 * Mounted in the root layout: publishes the agent bridge on every route but the editor's, over the
 * page's one editor (built on the page's persistent storage).
 */
export function ZentuAgentRuntimeProvider() {
  const onEditor = isEditorRoute(usePathname());
  useEffect(() => {
    if (onEditor) return;
    let stop: (() => void) | null = null;
    let cancelled = false;
    loadRuntimeCode().then(
      ([runtime, adapter, pageEditor]) => {
        if (cancelled) return;
        const stopRuntime = runtime.startZentuAgentRuntime({ editor: pageEditor.getPageEditor() });
        const stopPoller = adapter.startMcpHttpBridgeAdapter();
        stop = () => {
          stopPoller();
          stopRuntime();
        };
      },
      (error: unknown) => console.error('[zentu-agent-runtime] Failed to load:', error),
    );
    return () => {
      cancelled = true;
      stop?.();
    };
  }, [onEditor]);
  return null;
}
