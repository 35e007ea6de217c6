// The projects database as stored: its names, its schema (the project records and, beside them,
// what lists each record and its card picture), the one writer of its records, which keeps the
// three stores together in each transaction, the read of the list, and that read for a script that
// answers before the page's own code has loaded.
import type { TProjectMetadata } from '@/model/project/types';
import { connectionSlot, requestToPromise, runInTransaction, startTransaction, type OpenOptions } from './database-open';
import { projectsDatabaseFailure } from './storage-failure';
import { cardOf, formatStatus, listEntryOf, metadataOfEntries, type FormatFacts, type ProjectListEntry } from './project-list-entry';

export const PROJECTS_DB = 'video-editor-projects';
export const PROJECTS_STORE = 'projects';
/** One entry per record (`ProjectListEntry`), under the record's key. */
export const PROJECT_LIST_STORE = 'project-list';
/** The card picture of each record that has one ({`id`, `thumbnail`}), under the record's key. */
export const PROJECT_CARDS_STORE = 'project-cards';
/** Version 1 held the records alone; version 2 adds their list and cards. */
export const PROJECTS_DB_VERSION = 2;
export const PROJECT_STORES = [PROJECTS_STORE, PROJECT_LIST_STORE, PROJECT_CARDS_STORE];

/** The database of a project's media records, and its store. */
export const mediaDbName = (projectId: string): string => `video-editor-media-${projectId}`;
export const MEDIA_STORE = 'media-metadata';
/** A project's media files' folder in the origin-private file system. */
export const mediaFilesDirectory = (projectId: string): string => `media-files-${projectId}`;
/** The database that holds a files folder's files where they cannot be written as files. */
export const filesFallbackDbName = (directoryName: string): string => `${directoryName}-fallback`;

/**
 * Lists one record (its entry, and its card when it has one) in a transaction over the three
 * stores. `before` is the entry the record had; `previous`, when given, the record it replaces as
 * read in the same transaction: a card picture it already held is neither fingerprinted again nor
 * rewritten (a card picture is as large as a frame, and the open project is saved after each edit).
 */
function listRecord(transaction: IDBTransaction, key: string, record: unknown, before?: ProjectListEntry, previous?: unknown): ProjectListEntry {
  const thumbnail = cardOf(record);
  const unchangedCard = before?.card !== undefined && previous !== undefined && thumbnail !== undefined && cardOf(previous) === thumbnail;
  const entry = listEntryOf(key, record, unchangedCard ? before.card : undefined);
  transaction.objectStore(PROJECT_LIST_STORE).put(entry);
  const cards = transaction.objectStore(PROJECT_CARDS_STORE);
  if (thumbnail === undefined) {
    if (before === undefined || before.card !== undefined) cards.delete(key);
  } else if (before?.card !== entry.card) {
    cards.put({ id: key, thumbnail });
  }
  return entry;
}

/**
 * Brings a version 1 database to version 2: the list and the cards are built from every record,
 * once, in the upgrade's transaction, so they exist only complete. No record is changed.
 */
function upgradeProjectsDatabase(db: IDBDatabase, transaction: IDBTransaction, oldVersion: number): void {
  if (oldVersion >= 2) return;
  db.createObjectStore(PROJECT_LIST_STORE, { keyPath: 'id' });
  db.createObjectStore(PROJECT_CARDS_STORE, { keyPath: 'id' });
  if (oldVersion === 0) return;
  const cursor = transaction.objectStore(PROJECTS_STORE).openCursor();
  cursor.onsuccess = () => {
    const at = cursor.result;
    if (!at) return;
    listRecord(transaction, String(at.primaryKey), at.value);
    at.continue();
  };
}

/**
 * How every open of the projects database opens it: at its version, made or upgraded with its
 * stores; a failed open is reported with the code that says why (a newer build's database, or one
 * that cannot be opened).
 */
export const PROJECTS_DATABASE: OpenOptions = {
  storeName: PROJECTS_STORE,
  version: PROJECTS_DB_VERSION,
  upgrade: upgradeProjectsDatabase,
  failure: (error) => projectsDatabaseFailure(error, PROJECTS_DB_VERSION),
};

/**
 * The one writer of a record: puts it under `key` (which wins over an `id` it carries) and lists
 * it, in `transaction`, a read-write transaction over the three stores. `previous` is the record it
 * replaces when the caller read it in this same transaction (null: none was stored).
 */
export async function putProjectRecord(transaction: IDBTransaction, key: string, record: object, previous?: unknown): Promise<ProjectListEntry> {
  const before = (await requestToPromise(transaction.objectStore(PROJECT_LIST_STORE).get(key))) as ProjectListEntry | undefined;
  const stored = { ...record, id: key };
  transaction.objectStore(PROJECTS_STORE).put(stored);
  return listRecord(transaction, key, stored, before, previous ?? undefined);
}

export function deleteProjectRecord(transaction: IDBTransaction, key: string): void {
  for (const store of PROJECT_STORES) transaction.objectStore(store).delete(key);
}

export function clearProjectRecords(transaction: IDBTransaction): void {
  for (const store of PROJECT_STORES) transaction.objectStore(store).clear();
}

/**
 * Notes on a record's entry why the migration run left it below the current format, unless the
 * record changed since the run read it (`facts`).
 */
export async function noteMigrationRefused(transaction: IDBTransaction, key: string, facts: FormatFacts, reason: string): Promise<void> {
  const list = transaction.objectStore(PROJECT_LIST_STORE);
  const entry = (await requestToPromise(list.get(key))) as ProjectListEntry | undefined;
  if (entry && entry.version === facts.version && entry.format === facts.format && entry.refused !== reason) {
    list.put({ ...entry, refused: reason });
  }
}

/**
 * Lists what an outside writer left unlisted (a record put or deleted without its entry): every
 * record without an entry gets one, every entry without a record goes.
 */
async function mendProjectList(db: IDBDatabase): Promise<ProjectListEntry[]> {
  return runInTransaction(startTransaction(db, PROJECT_STORES, 'readwrite'), async (transaction) => {
    const [keys, entries] = await Promise.all([
      requestToPromise(transaction.objectStore(PROJECTS_STORE).getAllKeys()),
      requestToPromise(transaction.objectStore(PROJECT_LIST_STORE).getAll()) as Promise<ProjectListEntry[]>,
    ]);
    const listed = new Map(entries.map((entry) => [entry.id, entry]));
    const mended: ProjectListEntry[] = [];
    for (const key of keys.map(String)) {
      const entry = listed.get(key);
      listed.delete(key);
      if (entry) mended.push(entry);
      else mended.push(listRecord(transaction, key, await requestToPromise(transaction.objectStore(PROJECTS_STORE).get(key))));
    }
    for (const gone of listed.keys()) deleteProjectRecord(transaction, gone);
    return mended;
  });
}

/**
 * Every record's entry, read in one transaction that reads the records' keys but no record. A list
 * whose entries are not those of the records' keys (an outside writer put or deleted a record
 * without them) is mended first. A record an outside writer changed in place keeps its entry.
 */
export async function readProjectList(db: IDBDatabase): Promise<ProjectListEntry[]> {
  const transaction = startTransaction(db, [PROJECTS_STORE, PROJECT_LIST_STORE], 'readonly');
  const [keys, entries] = await Promise.all([
    requestToPromise(transaction.objectStore(PROJECTS_STORE).getAllKeys()),
    requestToPromise(transaction.objectStore(PROJECT_LIST_STORE).getAll()) as Promise<ProjectListEntry[]>,
  ]);
  // Both come in key order.
  const agree = keys.length === entries.length && keys.every((key, i) => String(key) === entries[i].id);
  return agree ? entries : mendProjectList(db);
}

/** The card pictures of the records named, as stored now. */
export async function readProjectCards(db: IDBDatabase, keys: readonly string[]): Promise<Map<string, string>> {
  const cards = new Map<string, string>();
  if (keys.length === 0) return cards;
  const store = startTransaction(db, PROJECT_CARDS_STORE, 'readonly').objectStore(PROJECT_CARDS_STORE);
  const read = await Promise.all(keys.map((key) => requestToPromise(store.get(key)) as Promise<{ thumbnail?: unknown } | undefined>));
  read.forEach((card, i) => {
    if (card && typeof card.thumbnail === 'string') cards.set(keys[i], card.thumbnail);
  });
  return cards;
}

/** Whether an entry's record is one the editor's migration run will still bring to the current format. */
export const awaitsMigration = (entry: ProjectListEntry): boolean => formatStatus(entry).kind === 'older';

/** A stored list of projects (without card pictures), or null when only the migration run may list them. */
export type CurrentProjectList = TProjectMetadata[] | null;

/**
 * The projects list for a script that runs at the very start of a document, before any of the
 * page's own: the database is opened at once (made, on a fresh profile), and each `list()` reads
 * the list in a transaction of its own on that connection (opened again when it went: another
 * connection asked for it, or the page was left and shown again). A list asked for before this
 * open has made the database answers, when it makes it, with the empty list: that is the store as
 * it is at a moment after the call, without waiting for the page's scripts to let the read's
 * answer in. `list()` answers null when a stored record still awaits its migration; `close()` lets
 * go of the connection.
 */
export function openProjectList(): { list(): Promise<CurrentProjectList>; close(): void } {
  let onMade!: () => void;
  const made = new Promise<CurrentProjectList>((resolve) => (onMade = () => resolve([])));
  let settled = false;
  const connection = connectionSlot(PROJECTS_DB, { ...PROJECTS_DATABASE, onMade });
  connection
    .get()
    .catch(() => {})
    .finally(() => (settled = true));
  const read = async (): Promise<CurrentProjectList> => {
    const entries = await readProjectList(await connection.get());
    // A record older than the current format is brought to it by the storage service's migration
    // run first; only that run may list it.
    return entries.some(awaitsMigration) ? null : metadataOfEntries(entries);
  };
  return {
    list: () => (settled ? read() : Promise.race([made, read()])),
    close: () => connection.close(),
  };
}
