// The one road by which the page opens its IndexedDB databases: time limits, blocked deletions,
// letting go for another connection and for leaving the page, and opening again at the next call.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  connectionSlot,
  DatabaseTimeoutError,
  deleteDatabase,
  openDatabase,
  openExistingDatabase,
  startTransaction,
} from '@/editor/storage/database-open';

const NAME = 'video-editor-projects';
const STORE = 'projects';

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** A connection of another document that keeps the database open when asked to close. */
async function holdingConnection(): Promise<IDBDatabase> {
  const open = indexedDB.open(NAME, 1);
  open.onupgradeneeded = () => open.result.createObjectStore(STORE, { keyPath: 'id' });
  return request(open);
}

/** Deletes the database outside the helper: whether another connection blocked it, once it is done. */
function rawDelete(): { blocked: () => boolean; done: Promise<unknown> } {
  let blocked = false;
  const req = indexedDB.deleteDatabase(NAME);
  req.onblocked = () => (blocked = true);
  return { blocked: () => blocked, done: request(req) };
}

const names = async () => (await indexedDB.databases()).map((d) => d.name);

async function stored(db: IDBDatabase): Promise<unknown[]> {
  return request(startTransaction(db, STORE, 'readonly').objectStore(STORE).getAll());
}

describe('opening within a time limit', () => {
  it('fails an open the browser does not answer in time, naming what holds the database, closes what it opens later, and opens at the next call', async () => {
    const holder = await holdingConnection();
    // A deletion waiting for the holder queues every later open of the database behind it: one
    // that makes it again, then the helper's.
    const pending = rawDelete();
    const remade = holdingConnection();
    const opening = openDatabase(NAME, { storeName: STORE, limitMs: 100 });
    await expect(opening).rejects.toThrow(DatabaseTimeoutError);
    await expect(opening).rejects.toThrow(
      `IndexedDB database "${NAME}" was not opened within 0.1 s: the browser has not finished earlier work on it`,
    );
    // The browser tells the deletion it is blocked in a task of its own, which a busy machine may run
    // only after the open's limit has passed.
    await vi.waitFor(() => expect(pending.blocked()).toBe(true));

    holder.close();
    await pending.done;
    (await remade).close();
    // The given-up open went through after the others: the connection it made was closed at once,
    // so a deletion (queued behind it) is not blocked by it.
    const after = rawDelete();
    await after.done;
    expect(after.blocked()).toBe(false);

    // Nothing holds it now: the open succeeds (a limit a busy machine cannot reach).
    const db = await openDatabase(NAME, { storeName: STORE, limitMs: 10_000 });
    expect(await stored(db)).toEqual([]);
  });

  it('fails a deletion that another connection blocks past the limit, saying so; the browser still deletes once it closes', async () => {
    const holder = await holdingConnection();
    await expect(deleteDatabase(NAME, { limitMs: 100 })).rejects.toThrow(
      `IndexedDB database "${NAME}" was not deleted within 0.1 s: other connections to it have not closed when asked to`,
    );
    holder.close();
    await vi.waitFor(async () => expect(await names()).toEqual([]));
  });

  it('opens a database that exists only if it does: nothing is made for one that does not', async () => {
    expect(await openExistingDatabase('video-editor-media-p1')).toBeNull();
    expect(await names()).toEqual([]);
    (await holdingConnection()).close();
    const db = await openExistingDatabase(NAME);
    expect(db?.objectStoreNames.contains(STORE)).toBe(true);
  });
});

describe('letting go of a database', () => {
  it('closes for another connection that deletes or upgrades it, and the next call opens it again', async () => {
    const gone = vi.fn();
    const slot = connectionSlot(NAME, { storeName: STORE, onGone: gone });
    const first = await slot.get();
    const deletion = rawDelete();
    await deletion.done;
    expect(deletion.blocked()).toBe(false);
    expect(gone).toHaveBeenCalledOnce();

    const second = await slot.get();
    expect(second).not.toBe(first);
    expect(await stored(second)).toEqual([]);
    expect(await names()).toEqual([NAME]);
  });

  it('on leaving the page aborts the running transactions, closes the connections and opens nothing until the page shows again; a window in the background keeps them', async () => {
    const page = new EventTarget();
    const slot = connectionSlot(NAME, { storeName: STORE, lifecycle: page });
    const db = await slot.get();

    page.dispatchEvent(new Event('visibilitychange'));
    const kept = startTransaction(db, STORE, 'readwrite');
    kept.objectStore(STORE).put({ id: 'kept' });
    await new Promise((resolve) => (kept.oncomplete = resolve));

    const running = startTransaction(db, STORE, 'readwrite');
    running.objectStore(STORE).put({ id: 'left behind' });
    const aborted = new Promise((resolve) => (running.onabort = resolve));
    page.dispatchEvent(new Event('pagehide'));
    await aborted;
    // Nothing holds the database: a deletion goes through at once.
    const deletion = rawDelete();
    await deletion.done;
    expect(deletion.blocked()).toBe(false);
    await expect(slot.get()).rejects.toThrow(`IndexedDB database "${NAME}" is not opened while the page is being left`);
    await expect(openDatabase(NAME, { storeName: STORE })).rejects.toThrow('is not opened while the page is being left');

    page.dispatchEvent(new Event('pageshow'));
    const again = await slot.get();
    expect(await stored(again)).toEqual([]);
  });

  it('closes a connection whose open the page left while it was under way', async () => {
    const page = new EventTarget();
    const holder = await holdingConnection();
    const pending = rawDelete();
    const opening = openDatabase(NAME, { storeName: STORE, lifecycle: page });
    page.dispatchEvent(new Event('pagehide'));
    holder.close();
    await pending.done;
    await expect(opening).rejects.toThrow('is not opened while the page is being left');
    const after = rawDelete();
    await after.done;
    expect(after.blocked()).toBe(false);
  });
});
