// How the page opens its IndexedDB databases, the one road for every open in the page: the storage
// service's adapters (projects, media records, media files, saved sounds), the projects list read
// at a document's start, the migrations' reads of older databases and the desktop engine's
// fallback bridge.
//
// - An open the browser has not answered within its limit fails with a text naming the database
//   and what holds it; a connection it makes after that is closed at once, so the next call opens
//   the database anew. A `blocked` open (other connections still open at an older version) waits
//   for them within the same limit.
// - A connection lets go of its database when another connection asks for it (`versionchange`)
//   and when its document is left (`pagehide`, for good or into the web view's back/forward
//   cache, where a document is frozen: a connection or a transaction it kept would hold the
//   database for every later document as long as it stays there). Leaving aborts the transactions
//   still running, as unloading a document does, and opens nothing until the document is shown
//   again (`pageshow`). A window that is merely in the background (`visibilitychange`) keeps its
//   connections: it still runs, and a person comes back to it.
// - A write that failed lets go of every connection the document holds to its database, those of
//   the document's other scripts too (`letGoAfterFailedWrite`): a storage process may keep a
//   database whose write failed in its failed state for as long as any connection to it stays
//   open, so that, with one connection left (the early bridge's list, held for the document's
//   life), writes would go on failing after the disk takes them again. Each opens anew at its next
//   transaction.

import { withTimeLimit } from '@/base/utils/time-limit';

export const DB_VERSION = 1;
/** How long an open may wait for the browser: shorter than an agent's wait for a project read. */
export const OPEN_LIMIT_MS = 8000;
/**
 * How long an open may take once its upgrade runs: the upgrade no longer waits for anyone, only
 * for its own work (a read of every record of a large store, once).
 */
export const UPGRADE_LIMIT_MS = 120000;
/**
 * The document event by which each script's connections to a database let go after a write to it
 * failed (its `database` member names it): the early bridge's, the engine's and the page's own
 * scripts each keep connections of their own.
 */
export const FAILED_WRITE_EVENT = 'zentu-storage-write-failed';

export interface OpenOptions {
  /** The page's IndexedDB unless given (the desktop engine's fallback bridge gives its window's). */
  factory?: IDBFactory;
  /** Whose `pagehide` and `pageshow` the factory's connections follow: the page's window unless given. */
  lifecycle?: EventTarget | null;
  /** The store made, with key path "id", when the open makes the database (or finds it without one). */
  storeName?: string;
  /** The version opened at: `DB_VERSION` unless given. */
  version?: number;
  /**
   * Brings a database older than `version` up to it, in the open's upgrade transaction, after
   * `storeName` is made: what it does is committed with the new version or not at all.
   */
  upgrade?: (db: IDBDatabase, transaction: IDBTransaction, oldVersion: number) => void;
  /** Called when this open made the database. */
  onMade?: () => void;
  /** Called once when the connection is let go of for another connection, for leaving the page, or by the browser. */
  onGone?: () => void;
  limitMs?: number;
  /** What a failed open of this database is reported as (the failure as it stands unless given). */
  failure?: (error: Error) => Error;
}

/** A factory's connections and running transactions, and whether its document has been left. */
interface Keeper {
  connections: Map<IDBDatabase, () => void>;
  transactions: Set<IDBTransaction>;
  left: boolean;
}

const keepers = new WeakMap<IDBFactory, Keeper>();
const keeperOfDatabase = new WeakMap<IDBDatabase, Keeper>();

function pageWindow(): EventTarget | null {
  return typeof window !== 'undefined' && typeof window.addEventListener === 'function' ? window : null;
}

function keeperOf(factory: IDBFactory, lifecycle: EventTarget | null | undefined): Keeper {
  const known = keepers.get(factory);
  if (known) return known;
  const keeper: Keeper = { connections: new Map(), transactions: new Set(), left: false };
  keepers.set(factory, keeper);
  const target = lifecycle === undefined ? pageWindow() : lifecycle;
  if (target && typeof target.addEventListener === 'function') {
    target.addEventListener('pagehide', () => {
      keeper.left = true;
      for (const transaction of [...keeper.transactions]) {
        try {
          transaction.abort();
        } catch {
          // Already finishing: it ends by itself.
        }
      }
      keeper.transactions.clear();
      for (const letGo of [...keeper.connections.values()]) letGo();
    });
    target.addEventListener('pageshow', () => {
      keeper.left = false;
    });
    target.addEventListener(FAILED_WRITE_EVENT, (event) => letGoOf(keeper, (event as Event & { database?: unknown }).database));
  }
  return keeper;
}

function letGoOf(keeper: Keeper, dbName: unknown): void {
  for (const [db, letGo] of [...keeper.connections]) if (db.name === dbName) letGo();
}

/**
 * Lets go of every connection the document holds to `dbName` after a write to it failed: this
 * script's (of `factory`) at once, and the document's other scripts' through `FAILED_WRITE_EVENT`
 * on `lifecycle` (the page's window unless given). Each opens anew at its next transaction.
 */
export function letGoAfterFailedWrite(dbName: string, options: Pick<OpenOptions, 'factory' | 'lifecycle'> = {}): void {
  const keeper = keepers.get(options.factory ?? indexedDB);
  if (keeper) letGoOf(keeper, dbName);
  const target = options.lifecycle === undefined ? pageWindow() : options.lifecycle;
  if (!target || typeof target.dispatchEvent !== 'function') return;
  target.dispatchEvent(Object.assign(new Event(FAILED_WRITE_EVENT), { database: dbName }));
}

/** The failure to open a database, naming it and keeping the browser error's name (quota checks read it). */
export function databaseOpenError(dbName: string, cause: unknown): Error {
  const name = typeof cause === 'object' && cause !== null && typeof (cause as Error).name === 'string' ? (cause as Error).name : 'Error';
  const text = cause instanceof Error || (typeof cause === 'object' && cause !== null && 'message' in cause) ? `${name}: ${(cause as Error).message}` : String(cause);
  const error = new Error(`IndexedDB database "${dbName}" could not be opened: ${text}`, { cause });
  error.name = name;
  return error;
}

/** What keeps an open or a deletion waiting, as its failure names it. */
function holder(blocked: boolean): string {
  return blocked
    ? 'other connections to it have not closed when asked to (a document of the app that was left, or another window of the same storage, still holds it)'
    : 'the browser has not finished earlier work on it (a connection of a document of the app that was left, or of another window of the same storage, still holds it)';
}

export class DatabaseTimeoutError extends Error {
  override name = 'DatabaseTimeoutError';
}

function timeoutError(dbName: string, what: string, limitMs: number, blocked: boolean): DatabaseTimeoutError {
  return new DatabaseTimeoutError(
    `IndexedDB database "${dbName}" was not ${what} within ${limitMs / 1000} s: ${holder(blocked)}. The next call tries again.`,
  );
}

function leftError(dbName: string): Error {
  return new Error(`IndexedDB database "${dbName}" is not opened while the page is being left; it opens again when the page is shown.`);
}

/** Lets go of a connection this module opened: closed, and no longer followed. */
export function closeDatabase(db: IDBDatabase): void {
  const keeper = keeperOfDatabase.get(db);
  const letGo = keeper?.connections.get(db);
  if (letGo) letGo();
  else db.close();
}

function keep(keeper: Keeper, db: IDBDatabase, onGone: (() => void) | undefined): void {
  const letGo = () => {
    if (!keeper.connections.delete(db)) return;
    db.close();
    onGone?.();
  };
  keeper.connections.set(db, letGo);
  keeperOfDatabase.set(db, keeper);
  db.addEventListener('versionchange', letGo);
  db.addEventListener('close', letGo);
}

function open(dbName: string, options: OpenOptions, existingOnly: boolean): Promise<IDBDatabase | null> {
  const factory = options.factory ?? indexedDB;
  const keeper = keeperOf(factory, options.lifecycle);
  const limitMs = options.limitMs ?? OPEN_LIMIT_MS;
  return new Promise((resolve, rejectAs) => {
    const reject = (error: Error) => rejectAs(options.failure ? options.failure(error) : error);
    if (keeper.left) {
      reject(leftError(dbName));
      return;
    }
    let request: IDBOpenDBRequest;
    try {
      request = existingOnly ? factory.open(dbName) : factory.open(dbName, options.version ?? DB_VERSION);
    } catch (error) {
      reject(databaseOpenError(dbName, error));
      return;
    }
    let settled = false;
    let blocked = false;
    let absent = false;
    const settle = (finish: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      finish();
    };
    const giveUp = (ms: number) => setTimeout(() => settle(() => reject(timeoutError(dbName, 'opened', ms, blocked))), ms);
    let timer = giveUp(limitMs);
    request.onblocked = () => {
      blocked = true;
    };
    request.onupgradeneeded = (event) => {
      // An open given up on, or one that would make a database asked for only if it exists, makes nothing.
      if (settled || (existingOnly && event.oldVersion === 0)) {
        absent = !settled;
        request.transaction?.abort();
        return;
      }
      const db = request.result;
      if (options.storeName && !db.objectStoreNames.contains(options.storeName)) db.createObjectStore(options.storeName, { keyPath: 'id' });
      if (options.upgrade) {
        clearTimeout(timer);
        timer = giveUp(Math.max(limitMs, UPGRADE_LIMIT_MS));
        options.upgrade(db, request.transaction!, event.oldVersion);
      }
      if (event.oldVersion === 0) options.onMade?.();
    };
    request.onsuccess = () => {
      const db = request.result;
      if (settled || keeper.left) {
        db.close();
        settle(() => reject(leftError(dbName)));
        return;
      }
      settle(() => {
        keep(keeper, db, options.onGone);
        resolve(db);
      });
    };
    request.onerror = (event) => {
      event.preventDefault();
      settle(() => (absent ? resolve(null) : reject(databaseOpenError(dbName, request.error))));
    };
  });
}

/** Opens a database at version 1, making it (and the store `storeName`) when it is missing. */
export async function openDatabase(dbName: string, options: OpenOptions = {}): Promise<IDBDatabase> {
  return (await open(dbName, options, false))!;
}

/**
 * Opens a database only if it exists: null when it does not, and nothing is made (the browser's
 * list of databases is read first, as a web view leaves an empty database behind an open whose
 * making was called off). A failure to open an existing one gives null too.
 */
export async function openExistingDatabase(dbName: string, options: OpenOptions = {}): Promise<IDBDatabase | null> {
  const factory = options.factory ?? indexedDB;
  if (typeof factory.databases === 'function') {
    const limitMs = options.limitMs ?? OPEN_LIMIT_MS;
    const listed = await withTimeLimit(factory.databases(), limitMs, () => timeoutError(dbName, 'found', limitMs, false));
    if (!listed.some((info) => info.name === dbName)) return null;
  }
  try {
    return await open(dbName, options, true);
  } catch (error) {
    if (error instanceof DatabaseTimeoutError) throw error;
    return null;
  }
}

/** The result of one request, or its error. */
export function requestToPromise<R>(request: IDBRequest<R>): Promise<R> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/**
 * A transaction that ended without committing and without an error of its own (it was aborted: the
 * page was left, or the browser gave up on it). Its message says no more than that.
 */
export class TransactionFailedError extends Error {
  override name = 'TransactionFailedError';
}

/** Settles when the transaction has committed, or fails with its error when it fails or is aborted. */
function transactionDone(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.addEventListener('complete', () => resolve());
    // The transaction's own error is set only when it aborts; a failed request's event carries the request's.
    transaction.addEventListener('error', (event) =>
      reject(transaction.error ?? (event.target as IDBRequest | null)?.error ?? new TransactionFailedError('IndexedDB request failed')),
    );
    transaction.addEventListener('abort', () => reject(transaction.error ?? new TransactionFailedError('Transaction aborted')));
  });
}

/**
 * Whether a failure came from the browser's storage (a request, a transaction, an open) rather than
 * from the work a caller ran inside a transaction.
 */
export function isBrowserStorageError(error: unknown): boolean {
  if (error instanceof TransactionFailedError || error instanceof DatabaseTimeoutError) return true;
  if (typeof DOMException !== 'undefined' && error instanceof DOMException) return true;
  return error instanceof Error && /^IndexedDB database "/.test(error.message);
}

/** Runs `work` in `transaction`: a read answers with what it read, a write only once it has committed. */
export async function runInTransaction<R>(transaction: IDBTransaction, work: (tx: IDBTransaction) => Promise<R>): Promise<R> {
  const done = transactionDone(transaction);
  done.catch(() => {});
  const result = await work(transaction);
  if (transaction.mode !== 'readonly') await done;
  return result;
}

/**
 * A transaction on stores of a connection this module opened, followed until it ends so that
 * leaving the page aborts it. Writes are committed with strict durability: a change that was
 * answered survives a crash.
 */
export function startTransaction(db: IDBDatabase, storeNames: string | string[], mode: IDBTransactionMode): IDBTransaction {
  const transaction = mode === 'readwrite' ? db.transaction(storeNames, mode, { durability: 'strict' }) : db.transaction(storeNames, mode);
  const keeper = keeperOfDatabase.get(db);
  if (keeper) {
    keeper.transactions.add(transaction);
    const forget = () => keeper.transactions.delete(transaction);
    transaction.addEventListener('complete', forget);
    transaction.addEventListener('abort', forget);
  }
  return transaction;
}

/**
 * Deletes a database. Open connections are asked to close (this module's do); the deletion waits
 * for them within the limit, and past it fails naming what holds the database (the browser still
 * deletes it once they close).
 */
export function deleteDatabase(dbName: string, options: Pick<OpenOptions, 'factory' | 'limitMs'> = {}): Promise<void> {
  const factory = options.factory ?? indexedDB;
  let blocked = false;
  const deleted = new Promise<void>((resolve, reject) => {
    const request = factory.deleteDatabase(dbName);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
    request.onblocked = () => {
      blocked = true;
    };
  });
  const limitMs = options.limitMs ?? OPEN_LIMIT_MS;
  return withTimeLimit(deleted, limitMs, () => timeoutError(dbName, 'deleted', limitMs, blocked));
}

/**
 * One connection to a database, opened at its first use and opened again at the first use after
 * it went (asked for by another connection, the page left, closed by the browser, a failed open).
 */
export interface ConnectionSlot {
  get(): Promise<IDBDatabase>;
  /** Lets go of the connection; the next `get` opens it again. */
  close(): void;
}

export function connectionSlot(dbName: string, options: OpenOptions = {}): ConnectionSlot {
  let current: Promise<IDBDatabase> | null = null;
  let first = true;
  return {
    get() {
      if (current) return current;
      const onMade = first ? options.onMade : undefined;
      first = false;
      const opening: Promise<IDBDatabase> = openDatabase(dbName, {
        ...options,
        onMade,
        onGone: () => {
          if (current === opening) current = null;
          options.onGone?.();
        },
      });
      current = opening;
      opening.catch(() => {
        if (current === opening) current = null;
      });
      return opening;
    },
    close() {
      const closing = current;
      current = null;
      void closing?.then(closeDatabase, () => {});
    },
  };
}
