'use client';

import { useEffect } from 'react';
import { usePathname } from 'next/navigation';
import { isEditorRoute } from '../../../../editor/ai-editing/automation/editor-route';
import { startAgentRuntime, stopAgentRuntime } from './agent-runtime-start';

/**
 * Mounted in the root layout: keeps the agent bridge published on every route but the editor's,
 * over the page's one editor (built on the page's persistent storage, loaded when a call or the
 * page needs it).
 */
export function ZentuAgentRuntimeProvider() {
  const onEditor = isEditorRoute(usePathname());
  useEffect(() => {
    if (onEditor) return;
    startAgentRuntime();
    return stopAgentRuntime;
  }, [onEditor]);
  return null;
}
