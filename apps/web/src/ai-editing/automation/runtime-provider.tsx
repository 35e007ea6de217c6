'use client';

import { useEffect } from 'react';
import { usePathname } from 'next/navigation';
import { EditorCore } from '@/core/editor-core';
import { isEditorRoute, startZentuAgentRuntime } from './runtime';

/** Mounted in the root layout: publishes the agent bridge on every route but the editor's. */
export function ZentuAgentRuntimeProvider() {
  const onEditor = isEditorRoute(usePathname());
  useEffect(() => {
    if (onEditor) return;
    return startZentuAgentRuntime({ editor: EditorCore.getInstance() });
  }, [onEditor]);
  return null;
}
