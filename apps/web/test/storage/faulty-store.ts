// Faults of the page's storage made the way a full or read-only disk makes them, under the real
// storage layer: an IndexedDB write fails with the browser's error and its transaction aborts with
// it; a connection that saw such a failure keeps failing its writes until it is closed (as a web
// view's connection may stay broken after a disk error); and a stored file comes back cut short.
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

type RawStore = {
  name: string;
  transaction: { db: IDBDatabase; _execRequestAsync(request: { operation: () => unknown; source: unknown }): IDBRequest };
};

const WRITES = ['put', 'add', 'delete', 'clear'] as const;

/**
 * Installs the faults (nothing fails until `fail` is called); `restore` takes them out again. Call
 * `heal` to let writes through again: connections that failed stay broken until they are closed.
 */
export function injectStoreFaults() {
  const proto = IDBObjectStore.prototype as unknown as Record<string, (...args: unknown[]) => IDBRequest>;
  const originals = Object.fromEntries(WRITES.map((name) => [name, proto[name]]));
  const broken = new WeakMap<IDBDatabase, StoreFault>();
  let fault: { kind: StoreFault; matches: (target: WriteTarget) => boolean } | null = null;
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
      const failing = broken.get(db) ?? (fault?.matches(target) ? fault.kind : null);
      if (failing === null) return originals[name].apply(this, args);
      broken.set(db, failing);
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
    /** From now on, writes to the targets `matches` picks (every write when absent) fail as `kind` makes them. */
    fail(kind: StoreFault, matches: (target: WriteTarget) => boolean = () => true) {
      fault = { kind, matches };
    },
    /** The disk has room again: new connections write; those that failed stay broken until closed. */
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
    },
  };
}

/** Writes of project records (the projects database). */
export const projectRecords = ({ database }: WriteTarget) => database === 'video-editor-projects';
/** Writes of media records and of files kept in IndexedDB. */
export const mediaWrites = ({ database }: WriteTarget) => database.startsWith('video-editor-media-') || database.endsWith('-fallback');
