'use client';

// The projects page route: the page's editor, once its code and the time module are loaded, drives
// the list. The editor's code loads in a chunk of its own, so the page's first scripts stay small.

import { useEffect, useState, useSyncExternalStore } from 'react';
import type { EditorCore } from '@/editor/core/editor-core';
import { ModuleLoading, VistrelModuleGate } from '@/ui/shell/vistrel-module-gate';
import { loadedPageEditor, loadPageEditor, subscribeToPageEditor } from '@/ui/shell/page-editor-load';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import { ProjectsPageClient } from '../../ui/projects/projects-page-client';
import { MorviAccountButton } from '@/ui/panels/morvi-account/account-button';

// The exported page was made without the editor: hydration starts from that, loaded or not.
const noEditorInExport = (): EditorCore | null => null;

export default function ProjectsPage() {
  const editor = useSyncExternalStore(subscribeToPageEditor, loadedPageEditor, noEditorInExport);
  const [loadError, setLoadError] = useState<string | null>(null);
  // The editor's code, the saved projects list and the time module load side by side: the list
  // needs no time module, so neither waits for the other.
  useEffect(() => {
    let live = true;
    void loadVistrelModule().catch(() => undefined);
    loadPageEditor().then(
      (loaded) => {
        if (!loaded.lifecycle.getIsInitialized()) void loaded.lifecycle.loadAllProjects();
      },
      (error: unknown) => {
        console.error('Failed to load the editor:', error);
        if (live) setLoadError(error instanceof Error ? error.message : String(error));
      },
    );
    return () => {
      live = false;
    };
  }, []);
  if (loadError !== null) {
    return (
      <div className="p-8 text-destructive" data-module-state="error">
        加载失败：{loadError}
      </div>
    );
  }
  return (
    <VistrelModuleGate>
      {editor ? <ProjectsPageClient editor={editor} accountSlot={<MorviAccountButton />} /> : <ModuleLoading />}
    </VistrelModuleGate>
  );
}
