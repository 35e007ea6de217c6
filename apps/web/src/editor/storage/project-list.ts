// The projects list as stored: the names of the projects database and its store (and of a
// project's media database), the metadata of its records, and a read of that list that needs no
// more of the storage service, for a script that answers before the page's own code has loaded.
import { CURRENT_PROJECT_VERSION, type TProjectMetadata } from '@/model/project/types';
import { connectionSlot, startTransaction } from './database-open';
import { requestToPromise } from './indexeddb-adapter';
import { needsMigration } from './migrations/helpers';
import type { ProjectRecord } from './migrations/types';
import { deserializeMetadata, deserializeScene, isWellFormedProjectRecord, MALFORMED_PROJECT_WARNING } from './records';

export const PROJECTS_DB = 'video-editor-projects';
export const PROJECTS_STORE = 'projects';
/** The database of a project's media records, and its store. */
export const mediaDbName = (projectId: string): string => `video-editor-media-${projectId}`;
export const MEDIA_STORE = 'media-metadata';

/** The metadata of stored records, newest first; a malformed record is left out with a warning. */
export function metadataOfRecords(records: readonly ProjectRecord[]): TProjectMetadata[] {
  const list: TProjectMetadata[] = [];
  for (const record of records) {
    if (!isWellFormedProjectRecord(record)) {
      console.warn(MALFORMED_PROJECT_WARNING, record);
      continue;
    }
    const key = String(record.id ?? record.metadata.id);
    // The scenes are read only for a record that stores no duration: listing stays cheap.
    const scenes = () => (Array.isArray(record.scenes) ? record.scenes.map(deserializeScene) : []);
    list.push(deserializeMetadata(record, key, scenes));
  }
  return list.sort((a, b) => b.updatedAt.getTime() - a.updatedAt.getTime());
}

/** A stored list of projects in the current format, or null when only the migration run may list them. */
export type CurrentProjectList = TProjectMetadata[] | null;

function currentList(records: readonly ProjectRecord[]): CurrentProjectList {
  // A record older than the current format is brought to it by the storage service's migration
  // run first; only that run may list it.
  return records.some((record) => needsMigration(record, CURRENT_PROJECT_VERSION)) ? null : metadataOfRecords(records);
}

/**
 * The projects list for a script that runs at the very start of a document, before any of the
 * page's own: the database is opened at once (made, on a fresh profile), and each `list()` reads
 * the store in a transaction of its own on that connection (opened again when it went: another
 * connection asked for it, or the page was left and shown again). A list asked for before this
 * open has made the database answers, when it makes it, with the empty list: that is the store as
 * it is at a moment after the call, without waiting for the page's scripts to let the read's
 * answer in. `list()` answers null when a stored record still needs its migration; `close()` lets
 * go of the connection.
 */
export function openProjectList(): { list(): Promise<CurrentProjectList>; close(): void } {
  let onMade!: () => void;
  const made = new Promise<CurrentProjectList>((resolve) => (onMade = () => resolve([])));
  let settled = false;
  const connection = connectionSlot(PROJECTS_DB, { storeName: PROJECTS_STORE, onMade });
  connection
    .get()
    .catch(() => {})
    .finally(() => (settled = true));
  const read = async (): Promise<CurrentProjectList> => {
    const transaction = startTransaction(await connection.get(), PROJECTS_STORE, 'readonly');
    const records = await requestToPromise(transaction.objectStore(PROJECTS_STORE).getAll());
    return currentList(records as ProjectRecord[]);
  };
  return {
    list: () => (settled ? read() : Promise.race([made, read()])),
    close: () => connection.close(),
  };
}
