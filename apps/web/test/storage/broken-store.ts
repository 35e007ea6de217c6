// The two ways a profile's projects database stops opening, made as they happen: a newer build of
// the app upgrades it past the version this build opens, or the browser refuses to open it.
import { vi } from 'vitest';
import { closeSharedConnection } from '@/editor/storage/indexeddb-adapter';
import { PROJECTS_DB, PROJECTS_DB_VERSION } from '@/editor/storage/project-list';

/** A newer build opens the projects database at a higher version, with a store of its own; this build's connections let go of it. */
export function upgradeByNewerBuild(): Promise<void> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(PROJECTS_DB, PROJECTS_DB_VERSION + 1);
    open.onupgradeneeded = () => open.result.createObjectStore('newer-build');
    open.onsuccess = () => {
      open.result.close();
      resolve();
    };
    open.onerror = () => reject(open.error);
  });
}

export const REFUSAL = 'Unable to establish IDB database file';

/** From now on the browser answers every open of the projects database with an error, as when its file cannot be opened. */
export async function refuseProjectsDatabase(): Promise<void> {
  closeSharedConnection(PROJECTS_DB);
  const factory = globalThis.indexedDB;
  const realOpen = factory.open.bind(factory);
  vi.spyOn(factory, 'open').mockImplementation((name: string, version?: number) => {
    if (name !== PROJECTS_DB) return realOpen(name, version);
    const request = { error: new DOMException(REFUSAL, 'UnknownError') } as unknown as IDBOpenDBRequest;
    setTimeout(() => request.onerror?.(new Event('error')), 0);
    return request;
  });
}
