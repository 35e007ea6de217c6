'use client';

// The projects page route: the page's editor, once its time module is loaded, drives the list.

import { useState } from 'react';
import { VistrelModuleGate } from '@/ui/shell/vistrel-module-gate';
import { getPageEditor } from '@/ui/shell/page-editor';
import { ProjectsPageClient } from '../../ui/projects/projects-page-client';
import { MorviAccountButton } from '@/ui/panels/morvi-account/account-button';

export default function ProjectsPage() {
  const [editor] = useState(() => getPageEditor());
  return (
    <VistrelModuleGate>
      <ProjectsPageClient editor={editor} accountSlot={<MorviAccountButton />} />
    </VistrelModuleGate>
  );
}
