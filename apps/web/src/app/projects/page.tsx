'use client';

// The projects page route: the page's editor, once its time module is loaded, drives the list.

import { useEffect, useState } from 'react';
import { VistrelModuleGate } from '@/ui/shell/vistrel-module-gate';
import { getPageEditor } from '@/ui/shell/page-editor';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import { ProjectsPageClient } from '../../ui/projects/projects-page-client';
import { MorviAccountButton } from '@/ui/panels/morvi-account/account-button';

export default function ProjectsPage() {
  const [editor] = useState(() => getPageEditor());
  // The saved projects list is read while the time module loads: the list needs no time module,
  // so neither waits for the other.
  useEffect(() => {
    void loadVistrelModule().catch(() => undefined);
    if (!editor.lifecycle.getIsInitialized()) void editor.lifecycle.loadAllProjects();
  }, [editor]);
  return (
    <VistrelModuleGate>
      <ProjectsPageClient editor={editor} accountSlot={<MorviAccountButton />} />
    </VistrelModuleGate>
  );
}
