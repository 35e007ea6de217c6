/** One IndexedDB database with one object store keyed by the records' `id`. */
export interface KeyValueAdapter<T> {
  get(key: string): Promise<T | null>;
  set(args: { key: string; value: T }): Promise<void>;
  remove(key: string): Promise<void>;
  list(): Promise<string[]>;
  clear(): Promise<void>;
}

export const DB_VERSION = 1;

/** The result of one request, or its error. */
export function requestToPromise<R>(request: IDBRequest<R>): Promise<R> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/**
 * The failure to open a database, naming it: `IndexedDB database "<name>" could not be opened: `
 * and the browser's error. The browser error's name is kept, so quota checks still recognise it.
 */
export function databaseOpenError(dbName: string, cause: unknown): Error {
  const name = typeof cause === 'object' && cause !== null && typeof (cause as Error).name === 'string' ? (cause as Error).name : 'Error';
  const text = cause instanceof Error || (typeof cause === 'object' && cause !== null && 'message' in cause) ? `${name}: ${(cause as Error).message}` : String(cause);
  const error = new Error(`IndexedDB database "${dbName}" could not be opened: ${text}`, { cause });
  error.name = name;
  return error;
}

/**
 * Opens a database at version 1, creating the store with key path "id" when it is missing.
 * `onMade` is called when this open makes the database (it did not exist), as it does. `factory`
 * is the page's IndexedDB unless given (the desktop engine's fallback bridge names its window's).
 */
export function openDatabase(dbName: string, storeName: string, onMade?: () => void, factory: IDBFactory = indexedDB): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(dbName, DB_VERSION);
    } catch (error) {
      reject(databaseOpenError(dbName, error));
      return;
    }
    request.onupgradeneeded = (event) => {
      const db = request.result;
      if (!db.objectStoreNames.contains(storeName)) db.createObjectStore(storeName, { keyPath: 'id' });
      if (event.oldVersion === 0) onMade?.();
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(databaseOpenError(dbName, request.error));
    request.onblocked = () => reject(new Error(`Opening database "${dbName}" is blocked by another connection`));
  });
}

/** Opens an existing database without creating it; null when it does not exist. */
export function openExistingDatabase(dbName: string, factory: IDBFactory = indexedDB): Promise<IDBDatabase | null> {
  return new Promise((resolve) => {
    let created = false;
    const request = factory.open(dbName);
    request.onupgradeneeded = () => {
      created = true;
      request.transaction?.abort();
    };
    request.onsuccess = () => {
      if (created) {
        request.result.close();
        resolve(null);
      } else resolve(request.result);
    };
    request.onerror = () => resolve(null);
  });
}

export function deleteDatabase({ dbName }: { dbName: string }): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(dbName);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
    // A connection still open elsewhere delays the deletion; it completes once that closes.
    request.onblocked = () => {};
  });
}

// Open connections, one per database of the page's IndexedDB factory, shared by every adapter of
// that database: a page opens each database once, not once per read or write. A connection that
// the browser closes is forgotten; one asked to give way (another connection upgrades or deletes
// its database) closes and is forgotten; the next use opens the database anew.
const connections = new WeakMap<IDBFactory, Map<string, Promise<IDBDatabase>>>();

function sharedConnection(dbName: string, storeName: string): Promise<IDBDatabase> {
  let open = connections.get(indexedDB);
  if (!open) connections.set(indexedDB, (open = new Map()));
  const byName = open;
  const existing = byName.get(dbName);
  if (existing) return existing;
  const forget = () => {
    if (byName.get(dbName) === connection) byName.delete(dbName);
  };
  const connection = openDatabase(dbName, storeName).then((db) => {
    db.onclose = forget;
    db.onversionchange = () => {
      forget();
      db.close();
    };
    return db;
  });
  connection.catch(forget);
  byName.set(dbName, connection);
  return connection;
}

/** Closes and forgets the page's open connection to `dbName`, if there is one. */
export function closeSharedConnection(dbName: string): void {
  const byName = connections.get(indexedDB);
  const connection = byName?.get(dbName);
  if (!byName || !connection) return;
  byName.delete(dbName);
  void connection.then((db) => db.close()).catch(() => {});
}

export class IndexedDBAdapter<T> implements KeyValueAdapter<T> {
  constructor(
    readonly dbName: string,
    readonly storeName: string,
  ) {}

  /** Opens the database's shared connection ahead of its first use, which then finds it open. */
  async open(): Promise<void> {
    await sharedConnection(this.dbName, this.storeName);
  }

  /** Runs one piece of work in its own transaction, on the database's shared connection. */
  async run<R>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => Promise<R>): Promise<R> {
    let tx: IDBTransaction;
    // Writes are committed with strict durability: a change that was answered survives a crash.
    const options: IDBTransactionOptions | undefined = mode === 'readwrite' ? { durability: 'strict' } : undefined;
    try {
      tx = (await sharedConnection(this.dbName, this.storeName)).transaction(this.storeName, mode, options);
    } catch (error) {
      // The connection was closing (its database is being deleted or upgraded): open it anew, once.
      if (!(error instanceof DOMException) || error.name !== 'InvalidStateError') throw error;
      closeSharedConnection(this.dbName);
      tx = (await sharedConnection(this.dbName, this.storeName)).transaction(this.storeName, mode, options);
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
