'use client';

import { useEffect } from 'react';
import { usePathname } from 'next/navigation';
import { getPageEditor } from '@/services/page-editor';
import { startMcpHttpBridgeAdapter } from './mcp-bridge-adapter';
import { isEditorRoute, startZentuAgentRuntime } from './runtime';

/**
 * Mounted in the root layout: publishes the agent bridge on every route but the editor's, over the
 * page's one editor (built on the page's persistent storage).
 */
export function ZentuAgentRuntimeProvider() {
  const onEditor = isEditorRoute(usePathname());
  useEffect(() => {
    if (onEditor) return;
    const stopRuntime = startZentuAgentRuntime({ editor: getPageEditor() });
    const stopPoller = startMcpHttpBridgeAdapter();
    return () => {
      stopPoller();
      stopRuntime();
    };
  }, [onEditor]);
  return null;
}
