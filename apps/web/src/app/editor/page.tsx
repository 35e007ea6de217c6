'use client';

import { Suspense } from 'react';
import { useSearchParams } from 'next/navigation';
import { VistrelModuleGate } from '@/components/vistrel-module-gate';
import { useEditor } from '@/core/use-editor';
import { formatMediaTimecode } from '@/wasm/media-time';
import { EditorProvider, useExitProject } from './editor-provider';
import { readProjectId } from './project-id';

/** The open project as the editor shows it until the full editor shell is laid out around it. */
function EditorBody() {
  const name = useEditor((editor) => editor.project.getActiveOrNull()?.metadata.name ?? '');
  const projectId = useEditor((editor) => editor.project.getActiveOrNull()?.metadata.id ?? '');
  const { exit, isExiting } = useExitProject();
  return (
    <main className="flex min-h-full flex-col gap-4 p-8" data-page="editor" data-project-id={projectId}>
      <div className="flex items-center gap-4">
        <button
          type="button"
          className="rounded border border-neutral-700 px-3 py-1 text-sm hover:bg-neutral-800 disabled:opacity-50"
          disabled={isExiting}
          onClick={() => void exit()}
        >
          退出项目
        </button>
        <h1 className="text-2xl font-semibold" data-testid="project-name">
          {name}
        </h1>
      </div>
      <p className="font-mono text-neutral-400" data-testid="timecode">
        {formatMediaTimecode({ time: 0 })}
      </p>
    </main>
  );
}

function EditorClient({ projectId }: { projectId: string }) {
  return (
    <VistrelModuleGate>
      <EditorProvider projectId={projectId}>
        <EditorBody />
      </EditorProvider>
    </VistrelModuleGate>
  );
}

function StaticEditorPage() {
  const projectId = readProjectId(useSearchParams());
  if (!projectId) {
    return (
      <main className="flex min-h-screen flex-col items-center justify-center gap-2 p-8">
        <h1 className="text-xl font-semibold">未找到项目</h1>
        <p className="text-neutral-400">请从项目列表打开一个项目。</p>
      </main>
    );
  }
  return <EditorClient projectId={projectId} />;
}

export default function EditorPage() {
  return (
    <Suspense fallback={<div className="flex min-h-screen items-center justify-center text-neutral-400">正在打开项目...</div>}>
      <StaticEditorPage />
    </Suspense>
  );
}
