// The start of the agent bridge in the editor's documents, run by the desktop shell before any of the
// page's own scripts (early-bridge-start.ts): it publishes the bridge front at once, in front of the
// desktop engine's fallback, so that agents' first calls need not wait for the page's scripts to
// load; the projects list is read from the store until the page's runtime gives the front its editor.
import { getShellCore } from '@/editor/services/cloud/app-api';
import { openProjectList } from '@/editor/storage/project-list';
import { createBridgeFront, fallbackOnWindow, rememberFront, type BridgeFront } from './bridge-front';
import { publishBridgeObject, setBridgeStatus } from './bridge-window';
import { summarizeMetadata } from './snapshot';

// The early script never announces a project: the page's runtime does, once it has one.
const noProject = (): never => {
  throw new Error('No active project');
};

/**
 * Starts the bridge front when the desktop shell is there; otherwise leaves everything to the
 * page's runtime. Runs before the desktop engine's own start script: the projects database is
 * opened at once, and the front is published in the next task (the engine's fallback installed by
 * then), unless a bridge of the page's own is there already.
 */
export function startEarlyBridge(): void {
  if (typeof window === 'undefined' || !getShellCore()) return;
  const win = window as { zentuAI?: unknown };
  const stored = openProjectList();
  setBridgeStatus('registering', null);
  rememberFront(
    new Promise<BridgeFront | null>((resolve) =>
      setTimeout(() => {
        const fallback = fallbackOnWindow();
        if (win.zentuAI && !fallback) {
          stored.close();
          resolve(null);
          return;
        }
        const front = createBridgeFront({
          fallback,
          storage: {
            listProjects: async () => (await stored.list())?.map((metadata) => summarizeMetadata(metadata, null)) ?? null,
            close: () => stored.close(),
          },
        });
        publishBridgeObject(front.bridge, noProject);
        resolve(front);
      }, 0),
    ),
  );
}
