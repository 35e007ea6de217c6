'use client';

import { Suspense } from 'react';
import { useSearchParams } from 'next/navigation';
import { readProjectId } from './project-id';

function EditorBody() {
  const projectId = readProjectId(useSearchParams());
  return (
    <main className="flex min-h-full flex-col gap-4 p-8" data-page="editor" data-project-id={projectId ?? ''}>
      <h1 className="text-2xl font-semibold">编辑器</h1>
    </main>
  );
}

export default function EditorPage() {
  return (
    <Suspense fallback={null}>
      <EditorBody />
    </Suspense>
  );
}
