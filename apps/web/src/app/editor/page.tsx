'use client';

import { Suspense, useEffect } from 'react';
import { useSearchParams } from 'next/navigation';
import { bindZentuAiToEditor } from '@/ai-editing/automation/runtime';
import { VistrelModuleGate } from '@/components/vistrel-module-gate';
import { EditorCore } from '@/core/editor-core';
import { bindEditorPage } from '@/core/page-bindings';
import { initializeGpuRenderer, isGpuAvailable } from '@/wasm/gpu-renderer';
import { formatMediaTimecode } from '@/wasm/media-time';
import { readProjectId } from './project-id';

function EditorBody() {
  const projectId = readProjectId(useSearchParams());
  useEffect(() => bindEditorPage(EditorCore.getInstance(), window), []);
  useEffect(() => bindZentuAiToEditor({ editor: EditorCore.getInstance() }), []);
  // The GPU is started once per page; without it the renderer runs degraded.
  useEffect(() => {
    void initializeGpuRenderer().then(() => EditorCore.getInstance().renderer.setDegraded(!isGpuAvailable()));
  }, []);
  return (
    <main className="flex min-h-full flex-col gap-4 p-8" data-page="editor" data-project-id={projectId ?? ''}>
      <h1 className="text-2xl font-semibold">编辑器</h1>
      <p className="font-mono text-neutral-400" data-testid="timecode">
        {formatMediaTimecode({ time: 0 })}
      </p>
    </main>
  );
}

export default function EditorPage() {
  return (
    <Suspense fallback={null}>
      <VistrelModuleGate>
        <EditorBody />
      </VistrelModuleGate>
    </Suspense>
  );
}
