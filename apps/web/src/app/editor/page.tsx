'use client';

import { Suspense } from 'react';
import { useSearchParams } from 'next/navigation';
import { VistrelModuleGate } from '@/ui/shell/vistrel-module-gate';
import { useEditor } from '@/editor/core/use-editor';
import { MigrationDialog } from '../../ui/projects/project-dialogs';
import { EditorProvider } from '../../ui/shell/editor/editor-provider';
import { readProjectId } from '../../ui/shell/editor/project-id';
import { DegradedBanner } from '../../ui/shell/editor/degraded-banner';
import { EditorHeader } from '../../ui/shell/editor/editor-header';
import { EditorLayout } from '../../ui/shell/editor/editor-layout';
import { EditorPreview } from '../../ui/shell/editor/editor-preview';
import { ExportButton } from '../../ui/shell/editor/export-button';
import { MobileGate } from '../../ui/shell/editor/mobile-gate';
import { Onboarding } from '../../ui/shell/editor/onboarding';
import { ScenesView } from '../../ui/shell/editor/scenes-view';
import { AssetsPanel } from '@/ui/panels/assets/AssetsPanel';
import { PropertiesPanel } from '@/ui/panels/properties/PropertiesPanel';
import { TimelinePanel } from '@/ui/timeline';
import { EditorKeybindings } from '@/ui/keybindings/editor-keybindings';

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
        <p className="text-muted-foreground">请从项目列表打开一个项目。</p>
      </main>
    );
  }
  return <EditorClient projectId={projectId} />;
}

export default function EditorPage() {
  return (
    <Suspense fallback={<div className="flex min-h-screen items-center justify-center text-muted-foreground">正在打开项目...</div>}>
      <StaticEditorPage />
    </Suspense>
  );
}
