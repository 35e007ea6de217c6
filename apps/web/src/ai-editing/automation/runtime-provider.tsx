'use client';

import { useEffect } from 'react';
import { usePathname } from 'next/navigation';
import { EditorCore } from '@/core/editor-core';
import { installPersistentStorage } from '@/services';
import { isEditorRoute, startZentuAgentRuntime } from './runtime';

/**
 * Mounted in the root layout: publishes the agent bridge on every route but the editor's. It runs
 * before the pages' own effects, so it also makes the editor keep projects in the page's
 * persistent storage before any page builds the editor core.
 */
export function ZentuAgentRuntimeProvider() {
  const onEditor = isEditorRoute(usePathname());
  useEffect(() => {
    installPersistentStorage();
    if (onEditor) return;
    return startZentuAgentRuntime({ editor: EditorCore.getInstance() });
  }, [onEditor]);
  return null;
}
