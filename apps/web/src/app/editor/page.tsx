'use client';

import { Suspense } from 'react';
import { useSearchParams } from 'next/navigation';
import { VistrelModuleGate } from '@/components/vistrel-module-gate';
import { useEditor } from '@/core/use-editor';
import { MigrationDialog } from '../projects/project-dialogs';
import { EditorProvider } from './editor-provider';
import { readProjectId } from './project-id';
import { DegradedBanner } from './shell/degraded-banner';
import { EditorHeader } from './shell/editor-header';
import { EditorLayout } from './shell/editor-layout';
import { EditorPreview } from './shell/editor-preview';
import { ExportButton } from './shell/export-button';
import { MobileGate } from './shell/mobile-gate';
import { Onboarding } from './shell/onboarding';
import { ScenesView } from './shell/scenes-view';
import { AssetsPanel } from '@/assets-panel/AssetsPanel';
import { PropertiesPanel } from '@/properties/PropertiesPanel';
import { TimelinePanel } from '@/components/timeline';
import { EditorKeybindings } from '@/keybindings/editor-keybindings';

/** The editor around the open project: banner, header, panels and the overlays of the shell. */
function EditorShell() {
  const projectId = useEditor((editor) => editor.project.getActiveOrNull()?.metadata.id ?? '');
  const migration = useEditor((editor) => editor.project.getMigrationState());
  return (
    <main className="flex h-screen w-screen flex-col overflow-hidden bg-background text-foreground" data-page="editor" data-project-id={projectId}>
      <DegradedBanner />
      <EditorHeader exportSlot={<ExportButton />} />
      <EditorLayout
        slots={{ preview: <EditorPreview />, assets: <AssetsPanel />, properties: <PropertiesPanel />, timeline: <TimelinePanel /> }}
      />
      <ScenesView />
      <Onboarding />
      <MigrationDialog state={migration} />
      <EditorKeybindings />
    </main>
  );
}

function EditorClient({ projectId }: { projectId: string }) {
  return (
    <MobileGate>
      <VistrelModuleGate>
        <EditorProvider projectId={projectId}>
          <EditorShell />
        </EditorProvider>
      </VistrelModuleGate>
    </MobileGate>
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
