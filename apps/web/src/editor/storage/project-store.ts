// The page's projects store on the database's shared connection: the records, written only through
// the projects database's one writer (so each record's list entry and card change with it, in the
// same transaction), and the list and cards read without reading the records.
import type { ProjectRecord } from './migrations/types';
import { requestToPromise } from './database-open';
import { IndexedDBAdapter } from './indexeddb-adapter';
import type { FormatFacts, ProjectListEntry } from './project-list-entry';
import {
  clearProjectRecords,
  deleteProjectRecord,
  noteMigrationRefused,
  PROJECT_LIST_STORE,
  PROJECT_STORES,
  PROJECTS_DB,
  PROJECTS_STORE,
  putProjectRecord,
  readProjectCards,
  readProjectList,
} from './project-list';

export class ProjectStore extends IndexedDBAdapter<ProjectRecord> {
  constructor() {
    super(PROJECTS_DB, PROJECTS_STORE);
  }

  override async set({ key, value }: { key: string; value: ProjectRecord }): Promise<void> {
    await this.transact(PROJECT_STORES, 'readwrite', (tx) => putProjectRecord(tx, key, value));
  }

  /** Reads the record under `key` and writes what `update` makes of it, in one transaction. */
  override async update({ key, update }: { key: string; update: (current: ProjectRecord | null) => ProjectRecord }): Promise<void> {
    await this.transact(PROJECT_STORES, 'readwrite', async (tx) => {
      const current = ((await requestToPromise(tx.objectStore(PROJECTS_STORE).get(key))) ?? null) as ProjectRecord | null;
      await putProjectRecord(tx, key, update(current), current);
    });
  }

  override async remove(key: string): Promise<void> {
    await this.transact(PROJECT_STORES, 'readwrite', async (tx) => deleteProjectRecord(tx, key));
  }

  override async clear(): Promise<void> {
    await this.transact(PROJECT_STORES, 'readwrite', async (tx) => clearProjectRecords(tx));
  }

  /** Every record's list entry, in key order, without reading the records. */
  entries(): Promise<ProjectListEntry[]> {
    return this.withDatabase(readProjectList);
  }

  /** The card pictures of the records named. */
  cards(keys: readonly string[]): Promise<Map<string, string>> {
    return this.withDatabase((db) => readProjectCards(db, keys));
  }

  /** Notes why the migration run left the record under `key`, as it read it (`facts`), below the current format. */
  async noteRefused(key: string, facts: FormatFacts, reason: string): Promise<void> {
    await this.transact([PROJECT_LIST_STORE], 'readwrite', (tx) => noteMigrationRefused(tx, key, facts, reason));
  }
}
