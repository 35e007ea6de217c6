// The start of the agent bridge in the editor's documents, run by the desktop shell before any of the
// page's own scripts (early-bridge-start.ts): it publishes the document's bridge front at once, so
// that agents' first calls need not wait for the page's scripts to load; the projects list is read
// from the store until a page runtime gives the front its editor, and the desktop engine, which
// starts right after, gives it the fallback bridge.
import { getShellCore } from '@/editor/services/cloud/app-api';
import { openProjectList } from '@/editor/storage/project-list';
import { documentFront } from './bridge-front';
import { summarizeMetadata } from './snapshot';

/** Publishes the document's front when the desktop shell is there; otherwise leaves everything to the page. */
export function startEarlyBridge(): void {
  if (typeof window === 'undefined' || !getShellCore()) return;
  const stored = openProjectList();
  documentFront({
    listProjects: async () => (await stored.list())?.map((metadata) => summarizeMetadata(metadata, null)) ?? null,
    close: () => stored.close(),
  });
}
