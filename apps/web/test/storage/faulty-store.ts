// Faults of the page's storage made the way a full or read-only disk makes them, under the real
// storage layer: an IndexedDB write fails with the browser's error and its transaction aborts with
// it; a connection that saw such a failure keeps failing its writes until it is closed (as a web
// view's connection may stay broken after a disk error), or, where the fault holds the database,
// every connection does until each one open to the database at the failure has closed (as a
// storage process keeps a database that failed a write while any connection holds it); and a
// stored file comes back cut short.
import { IDBObjectStore } from 'fake-indexeddb';

/** `unnamed`: the write fails and the browser says nothing of why (as the desktop web view does on a full disk). */
export type StoreFault = 'full' | 'read-only' | 'unnamed';

/** Which writes fail: the database and store they go to. */
export type WriteTarget = { database: string; store: string };

const ERRORS: Record<StoreFault, () => DOMException> = {
  full: () => new DOMException('The quota has been exceeded.', 'QuotaExceededError'),
  'read-only': () => new DOMException('attempt to write a readonly database', 'UnknownError'),
  unnamed: () => new DOMException('', 'UnknownError'),
};

type RawConnection = IDBDatabase & { _closed: boolean; _rawDatabase: { connections: RawConnection[] } };
type RawStore = {
  name: string;
  transaction: { db: RawConnection; _execRequestAsync(request: { operation: () => unknown; source: unknown }): IDBRequest };
};

/** How long a failure lasts: for the connection that saw it, or for the database while any connection open at it stays open. */
export type FaultScope = 'connection' | 'database';

const WRITES = ['put', 'add', 'delete', 'clear'] as const;

/**
 * Installs the faults (nothing fails until `fail` is called); `restore` takes them out again. Call
 * `heal` to let writes through again: connections that failed stay broken until they are closed.
 */
export function injectStoreFaults() {
  const proto = IDBObjectStore.prototype as unknown as Record<string, (...args: unknown[]) => IDBRequest>;
  const originals = Object.fromEntries(WRITES.map((name) => [name, proto[name]]));
  const broken = new WeakMap<IDBDatabase, StoreFault>();
  // Databases held failed: the fault and the connections that were open at the failure.
  const held = new Map<RawConnection['_rawDatabase'], { kind: StoreFault; open: RawConnection[] }>();
  let fault: { kind: StoreFault; matches: (target: WriteTarget) => boolean; scope: FaultScope } | null = null;
  const heldFault = (db: RawConnection): StoreFault | null => {
    const hold = held.get(db._rawDatabase);
    if (!hold) return null;
    if (hold.open.every((connection) => connection._closed)) {
      held.delete(db._rawDatabase);
      return null;
    }
    return hold.kind;
  };
  let failures = 0;
  let keptBytes: number | null = null;
  for (const name of WRITES) {
    proto[name] = function (this: RawStore, ...args: unknown[]) {
      const db = this.transaction.db;
      const target = { database: db.name, store: this.name };
      const value = args[0] as { file?: unknown } | undefined;
      if (name === 'put' && keptBytes !== null && value?.file instanceof Blob) {
        const file = value.file as File;
        args[0] = { ...value, file: new File([file.slice(0, keptBytes)], file.name ?? 'cut', { type: file.type }) };
      }
      const failing = broken.get(db) ?? heldFault(db) ?? (fault?.matches(target) ? fault.kind : null);
      if (failing === null) return originals[name].apply(this, args);
      if (fault?.scope === 'database') {
        if (!held.has(db._rawDatabase)) held.set(db._rawDatabase, { kind: failing, open: db._rawDatabase.connections.filter((c) => !c._closed) });
      } else {
        broken.set(db, failing);
      }
      failures += 1;
      return this.transaction._execRequestAsync({
        operation: () => {
          throw ERRORS[failing]();
        },
        source: this,
      });
    };
  }
  return {
    /**
     * From now on, writes to the targets `matches` picks (every write when absent) fail as `kind`
     * makes them; a failure lasts as `scope` says once healed (the connection's, unless given).
     */
    fail(kind: StoreFault, matches: (target: WriteTarget) => boolean = () => true, scope: FaultScope = 'connection') {
      fault = { kind, matches, scope };
    },
    /**
     * The disk takes writes again: new connections write; those that failed stay broken until
     * closed, and a database held failed stays so until every connection open at its failure closed.
     */
    heal() {
      fault = null;
    },
    /** Files stored from now on keep only their first `bytes` (null: whole again), as a copy cut off by a full disk. */
    cutShort(bytes: number | null) {
      keptBytes = bytes;
    },
    /** How many writes failed so far. */
    failures: () => failures,
    restore() {
      for (const name of WRITES) proto[name] = originals[name];
      held.clear();
    },
  };
}

/** Writes of project records (the projects database). */
export const projectRecords = ({ database }: WriteTarget) => database === 'video-editor-projects';
/** Writes of media records and of files kept in IndexedDB. */
export const mediaWrites = ({ database }: WriteTarget) => database.startsWith('video-editor-media-') || database.endsWith('-fallback');
