'use client';

// The projects page route: the page's editor, once its time module is loaded, drives the list.

import { useState } from 'react';
import { VistrelModuleGate } from '@/ui/shell/vistrel-module-gate';
import { getPageEditor } from '@/ui/shell/page-editor';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import { ProjectsPageClient } from '../../ui/projects/projects-page-client';
import { MorviAccountButton } from '@/ui/panels/morvi-account/account-button';

// The time module and the saved projects list start loading with this code, side by side, before
// the page is hydrated; the list needs no time module, so neither waits for the other.
if (typeof window !== 'undefined') {
  void loadVistrelModule().catch(() => undefined);
  const lifecycle = getPageEditor().lifecycle;
  if (!lifecycle.getIsInitialized()) void lifecycle.loadAllProjects();
}

export default function ProjectsPage() {
  const [editor] = useState(() => getPageEditor());
  return (
    <VistrelModuleGate>
      <ProjectsPageClient editor={editor} accountSlot={<MorviAccountButton />} />
    </VistrelModuleGate>
  );
}
