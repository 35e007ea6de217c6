/** One IndexedDB database with one object store keyed by the records' `id`. */
import { connectionSlot, type ConnectionSlot, deleteDatabase as deleteDatabaseWithin, startTransaction } from './database-open';

export interface KeyValueAdapter<T> {
  get(key: string): Promise<T | null>;
  set(args: { key: string; value: T }): Promise<void>;
  remove(key: string): Promise<void>;
  list(): Promise<string[]>;
  clear(): Promise<void>;
}

/** The result of one request, or its error. */
export function requestToPromise<R>(request: IDBRequest<R>): Promise<R> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

export function deleteDatabase({ dbName }: { dbName: string }): Promise<void> {
  return deleteDatabaseWithin(dbName);
}

// Open connections, one per database of the page's IndexedDB factory, shared by every adapter of
// that database: a page opens each database once, not once per read or write. A connection that
// went (another connection upgrades or deletes its database, the page was left, the browser closed
// it) is opened again at the next use.
const connections = new WeakMap<IDBFactory, Map<string, ConnectionSlot>>();

function sharedSlot(dbName: string, storeName: string): ConnectionSlot {
  let byName = connections.get(indexedDB);
  if (!byName) connections.set(indexedDB, (byName = new Map()));
  let slot = byName.get(dbName);
  if (!slot) byName.set(dbName, (slot = connectionSlot(dbName, { storeName })));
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

  /** Runs one piece of work in its own transaction, on the database's shared connection. */
  async run<R>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => Promise<R>): Promise<R> {
    let tx: IDBTransaction;
    try {
      tx = startTransaction(await sharedSlot(this.dbName, this.storeName).get(), this.storeName, mode);
    } catch (error) {
      // The connection was closing (its database is being deleted or upgraded): open it anew, once.
      if (!(error instanceof DOMException) || error.name !== 'InvalidStateError') throw error;
      closeSharedConnection(this.dbName);
      tx = startTransaction(await sharedSlot(this.dbName, this.storeName).get(), this.storeName, mode);
    }
    const done = new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error ?? new Error('Transaction aborted'));
    });
    done.catch(() => {});
    const result = await work(tx.objectStore(this.storeName));
    // A read answers with what it read; only a write waits for its transaction to be committed.
    if (mode === 'readonly') return result;
    await done;
    return result;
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
