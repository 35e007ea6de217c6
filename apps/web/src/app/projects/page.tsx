'use client';

// The projects page route: the page's editor, once its time module is loaded, drives the list.

import { useState } from 'react';
import { VistrelModuleGate } from '@/components/vistrel-module-gate';
import { getPageEditor } from '@/services/page-editor';
import { ProjectsPageClient } from './projects-page-client';
import { MorviAccountButton } from '@/morvi-account/account-button';

export default function ProjectsPage() {
  const [editor] = useState(() => getPageEditor());
  return (
    <VistrelModuleGate>
      <ProjectsPageClient editor={editor} accountSlot={<MorviAccountButton />} />
    </VistrelModuleGate>
  );
}
