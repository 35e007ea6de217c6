/** One IndexedDB database with one object store keyed by the records' `id`. */
import {
  closeDatabase,
  connectionSlot,
  type ConnectionSlot,
  deleteDatabase as deleteDatabaseWithin,
  isBrowserStorageError,
  letGoAfterFailedWrite,
  openDatabase,
  requestToPromise,
  startTransaction,
  runInTransaction,
} from './database-open';
import { withStoreCause } from './room';
import { isStorageFailure, storageWriteFailure } from './storage-failure';
import { PROJECTS_DATABASE, PROJECTS_DB } from './project-list';

export interface KeyValueAdapter<T> {
  get(key: string): Promise<T | null>;
  set(args: { key: string; value: T }): Promise<void>;
  remove(key: string): Promise<void>;
  list(): Promise<string[]>;
  clear(): Promise<void>;
}

export function deleteDatabase({ dbName }: { dbName: string }): Promise<void> {
  return deleteDatabaseWithin(dbName);
}

// Open connections, one per database of the page's IndexedDB factory, shared by every adapter of
// that database: a page opens each database once, not once per read or write. A connection that
// went (another connection upgrades or deletes its database, the page was left, the browser closed
// it) is opened again at the next use. The projects database is opened with its own schema by
// every adapter, whichever of its stores the adapter names.
const connections = new WeakMap<IDBFactory, Map<string, ConnectionSlot>>();

function sharedSlot(dbName: string, storeName: string): ConnectionSlot {
  let byName = connections.get(indexedDB);
  if (!byName) connections.set(indexedDB, (byName = new Map()));
  let slot = byName.get(dbName);
  if (!slot) byName.set(dbName, (slot = connectionSlot(dbName, dbName === PROJECTS_DB ? PROJECTS_DATABASE : { storeName })));
  return slot;
}

/** Closes and forgets the page's open connection to `dbName`, if there is one. */
export function closeSharedConnection(dbName: string): void {
  connections.get(indexedDB)?.get(dbName)?.close();
}

export class IndexedDBAdapter<T> implements KeyValueAdapter<T> {
  constructor(
    readonly dbName: string,
    readonly storeName: string,
  ) {}

  /** Opens the database's shared connection ahead of its first use, which then finds it open. */
  async open(): Promise<void> {
    await sharedSlot(this.dbName, this.storeName).get();
  }

  /**
   * Runs `work` on the database's shared connection. When the connection was closing as the work
   * began a transaction (its database being deleted or upgraded), it is opened anew and the work
   * runs again, once.
   */
  async withDatabase<R>(work: (db: IDBDatabase) => Promise<R>): Promise<R> {
    try {
      return await work(await sharedSlot(this.dbName, this.storeName).get());
    } catch (error) {
      if (!(error instanceof DOMException) || error.name !== 'InvalidStateError') throw error;
      closeSharedConnection(this.dbName);
      return work(await sharedSlot(this.dbName, this.storeName).get());
    }
  }

  /**
   * Runs one piece of work in its own transaction over `storeNames`, on the database's shared
   * connection. When the browser's storage fails it (a full or read-only disk, a store that gave
   * up), the connection is let go, so the next call opens the database anew rather than reusing one
   * the failure may have left broken; a failed write lets go of every connection the document holds
   * to the database (`letGoAfterFailedWrite`) and is reported with its storage code.
   */
  async transact<R>(storeNames: string[], mode: IDBTransactionMode, work: (tx: IDBTransaction) => Promise<R>): Promise<R> {
    try {
      return await runInTransaction(await this.withDatabase(async (db) => startTransaction(db, storeNames, mode)), work);
    } catch (error) {
      if (!isBrowserStorageError(error) && !isStorageFailure(error)) throw error;
      closeSharedConnection(this.dbName);
      if (mode !== 'readwrite') throw error;
      letGoAfterFailedWrite(this.dbName);
      throw await withStoreCause(storageWriteFailure(error));
    }
  }

  /**
   * The record under `key` as a fresh start reads it: on a connection of its own, opened for this
   * read and closed after it, never the shared one a write went through.
   */
  async readFresh(key: string): Promise<T | null> {
    const db = await openDatabase(this.dbName, this.dbName === PROJECTS_DB ? PROJECTS_DATABASE : { storeName: this.storeName });
    try {
      const value = await runInTransaction(startTransaction(db, this.storeName, 'readonly'), (tx) => requestToPromise(tx.objectStore(this.storeName).get(key)));
      return (value ?? null) as T | null;
    } finally {
      closeDatabase(db);
    }
  }

  /** Runs one piece of work in its own transaction on the adapter's store. */
  run<R>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => Promise<R>): Promise<R> {
    return this.transact([this.storeName], mode, (tx) => work(tx.objectStore(this.storeName)));
  }

  async get(key: string): Promise<T | null> {
    const value = await this.run('readonly', (store) => requestToPromise(store.get(key)));
    return (value ?? null) as T | null;
  }

  /** Stores `value` under `key`. The key always wins over an `id` the value may carry. */
  async set({ key, value }: { key: string; value: T }): Promise<void> {
    await this.run('readwrite', (store) => requestToPromise(store.put({ ...(value as object), id: key })));
  }

  /** Reads the record under `key` and writes what `update` makes of it, in one transaction. */
  async update({ key, update }: { key: string; update: (current: T | null) => T }): Promise<void> {
    await this.run('readwrite', async (store) => {
      const current = ((await requestToPromise(store.get(key))) ?? null) as T | null;
      await requestToPromise(store.put({ ...(update(current) as object), id: key }));
    });
  }

  async remove(key: string): Promise<void> {
    await this.run('readwrite', (store) => requestToPromise(store.delete(key)));
  }

  async list(): Promise<string[]> {
    const keys = await this.run('readonly', (store) => requestToPromise(store.getAllKeys()));
    return keys.map((k) => String(k));
  }

  async getAll(): Promise<T[]> {
    return (await this.run('readonly', (store) => requestToPromise(store.getAll()))) as T[];
  }

  async clear(): Promise<void> {
    await this.run('readwrite', (store) => requestToPromise(store.clear()));
  }
}
