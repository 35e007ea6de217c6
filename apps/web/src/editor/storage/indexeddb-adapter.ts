/** One IndexedDB database with one object store keyed by the records' `id`. */
import {
  connectionSlot,
  type ConnectionSlot,
  deleteDatabase as deleteDatabaseWithin,
  requestToPromise,
  startTransaction,
  transactionDone,
} from './database-open';
import { PROJECTS_DATABASE, PROJECTS_DB } from './project-list';

export { requestToPromise };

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
interface SharedConnection {
  slot: ConnectionSlot;
  /** Pieces of work running on it. */
  busy: number;
  lingering: ReturnType<typeof setTimeout> | null;
}
const connections = new WeakMap<IDBFactory, Map<string, SharedConnection>>();
// The databases whose connections are let go once idle, by factory.
const lettingGo = new WeakMap<IDBFactory, Set<string>>();

/**
 * How long a connection the page does not keep stays open after the last work on it ended: a burst
 * of work (an asset's record and bytes, a project's media one by one) shares one connection.
 */
export const LET_GO_AFTER_MS = 1000;

function sharedConnection(dbName: string, storeName: string): SharedConnection {
  let byName = connections.get(indexedDB);
  if (!byName) connections.set(indexedDB, (byName = new Map()));
  let entry = byName.get(dbName);
  if (!entry) {
    const slot = connectionSlot(dbName, dbName === PROJECTS_DB ? PROJECTS_DATABASE : { storeName });
    byName.set(dbName, (entry = { slot, busy: 0, lingering: null }));
  }
  return entry;
}

const isLetGo = (dbName: string): boolean => lettingGo.get(indexedDB)?.has(dbName) ?? false;

function letGoIfIdle(entry: SharedConnection, dbName: string): void {
  if (entry.lingering !== null) clearTimeout(entry.lingering);
  entry.lingering = null;
  if (entry.busy > 0 || !isLetGo(dbName)) return;
  entry.lingering = setTimeout(() => {
    entry.lingering = null;
    if (entry.busy === 0 && isLetGo(dbName)) entry.slot.close();
  }, LET_GO_AFTER_MS);
}

/** Closes and forgets the page's open connection to `dbName`, if there is one. */
export function closeSharedConnection(dbName: string): void {
  connections.get(indexedDB)?.get(dbName)?.slot.close();
}

/**
 * Whether the page keeps its shared connection to `dbName` open between uses (the default), or lets
 * it go once no work has run on it for `LET_GO_AFTER_MS`: each open database holds files of the
 * browser's storage process, so the databases of a project that is not open are not kept.
 */
export function keepSharedConnection(dbName: string, kept: boolean): void {
  let names = lettingGo.get(indexedDB);
  if (!names) lettingGo.set(indexedDB, (names = new Set()));
  if (kept) names.delete(dbName);
  else names.add(dbName);
  const entry = connections.get(indexedDB)?.get(dbName);
  if (entry) letGoIfIdle(entry, dbName);
}

export class IndexedDBAdapter<T> implements KeyValueAdapter<T> {
  constructor(
    readonly dbName: string,
    readonly storeName: string,
  ) {}

  /** Opens the database's shared connection ahead of its first use, which then finds it open. */
  async open(): Promise<void> {
    await this.using(async (slot) => void (await slot.get()));
  }

  /** Runs `run` on the shared connection's slot, counted as work on it while it runs. */
  private async using<R>(run: (slot: ConnectionSlot) => Promise<R>): Promise<R> {
    const entry = sharedConnection(this.dbName, this.storeName);
    entry.busy += 1;
    if (entry.lingering !== null) clearTimeout(entry.lingering);
    entry.lingering = null;
    try {
      return await run(entry.slot);
    } finally {
      entry.busy -= 1;
      letGoIfIdle(entry, this.dbName);
    }
  }

  /** `work` on the connection; when it was closing as the work began a transaction (its database being deleted or upgraded), on a new one, once. */
  private async onConnection<R>(slot: ConnectionSlot, work: (db: IDBDatabase) => Promise<R>): Promise<R> {
    try {
      return await work(await slot.get());
    } catch (error) {
      if (!(error instanceof DOMException) || error.name !== 'InvalidStateError') throw error;
      slot.close();
      return work(await slot.get());
    }
  }

  /** Runs `work` on the database's shared connection. */
  withDatabase<R>(work: (db: IDBDatabase) => Promise<R>): Promise<R> {
    return this.using((slot) => this.onConnection(slot, work));
  }

  /** Runs one piece of work in its own transaction over `storeNames`, on the database's shared connection. */
  transact<R>(storeNames: string[], mode: IDBTransactionMode, work: (tx: IDBTransaction) => Promise<R>): Promise<R> {
    return this.using(async (slot) => {
      const tx = await this.onConnection(slot, async (db) => startTransaction(db, storeNames, mode));
      const done = transactionDone(tx);
      done.catch(() => {});
      const result = await work(tx);
      // A read answers with what it read; only a write waits for its transaction to be committed.
      if (mode === 'readonly') return result;
      await done;
      return result;
    });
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
