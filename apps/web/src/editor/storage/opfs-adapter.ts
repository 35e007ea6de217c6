// Media files in the origin-private file system, with the IndexedDB fallback; every write is read back
// as a fresh start reads it and checked, and none starts in a storage that takes no new file.
import { IndexedDBAdapter, type KeyValueAdapter } from './indexeddb-adapter';
import { filesFallbackDbName } from './project-list';
import { ensureStoreWritable } from './room';
import { storageWriteFailure } from './storage-failure';
import { checkStoredCopy, checkStoredOnDisk, incompleteCopyFailure } from './stored-copy';

interface FallbackRecord {
  id: string;
  file: File;
}

/** The origin-private root directory, when the browser offers one. */
export async function getOPFSRoot(): Promise<FileSystemDirectoryHandle | null> {
  if (typeof navigator === 'undefined' || !navigator.storage || typeof navigator.storage.getDirectory !== 'function') {
    return null;
  }
  try {
    return await navigator.storage.getDirectory();
  } catch (error) {
    // Offered but refused (e.g. switched off in the web view): files go to the IndexedDB fallback.
    console.warn('[storage] Origin-private file system unavailable:', error);
    return null;
  }
}

/** Whether a file-system error says the entry is not there. */
export function isNotFound(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'NotFoundError';
}

function canWrite(handle: FileSystemFileHandle): boolean {
  return typeof (handle as { createWritable?: unknown }).createWritable === 'function';
}

/** Bytes gathered before one write to a file: few large writes keep a copy near disk speed. */
export const STREAM_WRITE_BYTES = 8 * 1024 * 1024;

type Writable = { write(data: BufferSource): Promise<void>; close(): Promise<void>; abort(): Promise<void> };

/**
 * Copies a byte stream into a writable file in batches of `STREAM_WRITE_BYTES`, one batch being
 * written while the next is gathered; the page holds at most two batches. Resolves with the bytes
 * written. The caller closes or aborts the writable.
 */
export async function writeInBatches(
  writable: Pick<Writable, 'write'>,
  stream: ReadableStream<Uint8Array>,
  onBytes?: (written: number) => void,
): Promise<number> {
  const reader = stream.getReader();
  let batch = new Uint8Array(STREAM_WRITE_BYTES);
  let filled = 0;
  let total = 0;
  let pending: Promise<void> = Promise.resolve();
  const flush = async () => {
    // A partial batch is copied out: the web view's file writer writes a view's whole buffer.
    const data = filled === batch.byteLength ? batch : batch.slice(0, filled);
    batch = new Uint8Array(STREAM_WRITE_BYTES);
    filled = 0;
    await pending;
    // A failed write (a full or read-only disk) is seen at the next flush or at the end, whichever
    // comes first, as the storage failure it is.
    pending = writable.write(data).catch((error: unknown) => {
      throw storageWriteFailure(error);
    });
    pending.catch(() => {});
    total += data.byteLength;
    onBytes?.(total);
  };
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      let at = 0;
      while (at < value.byteLength) {
        const take = Math.min(value.byteLength - at, batch.byteLength - filled);
        batch.set(value.subarray(at, at + take), filled);
        filled += take;
        at += take;
        if (filled === batch.byteLength) await flush();
      }
    }
    if (filled > 0) await flush();
    await pending;
  } catch (error) {
    await reader.cancel(error).catch(() => {});
    throw error;
  } finally {
    reader.releaseLock();
  }
  return total;
}

/**
 * File bytes in one directory of the origin-private file system. Where file handles cannot be
 * written (web views without writable streams) the files go to an IndexedDB database named after
 * the directory with "-fallback" appended.
 */
export class OPFSAdapter implements KeyValueAdapter<File> {
  readonly fallback: IndexedDBAdapter<FallbackRecord>;

  /**
   * `byReference`: `set` puts files into the IndexedDB store, where the storage process copies
   * them from disk itself, rather than writing their bytes through the page into the file system
   * (which the desktop web view does at a few MB/s).
   */
  constructor(
    readonly directoryName: string,
    private readonly getRoot: () => Promise<FileSystemDirectoryHandle | null> = getOPFSRoot,
    private readonly byReference: () => boolean = () => false,
  ) {
    this.fallback = new IndexedDBAdapter<FallbackRecord>(filesFallbackDbName(directoryName), 'files');
  }

  private async directory(): Promise<FileSystemDirectoryHandle | null> {
    const root = await this.getRoot();
    return root ? root.getDirectoryHandle(this.directoryName, { create: true }) : null;
  }

  /** Stores the file under `key`; resolves once the stored copy has been read back whole. */
  async set({ key, value }: { key: string; value: File }): Promise<void> {
    await ensureStoreWritable();
    if (this.byReference()) {
      await this.storeInFallback(key, value);
      return;
    }
    const dir = await this.directory();
    const handle = dir ? await dir.getFileHandle(key, { create: true }) : null;
    if (!handle || !canWrite(handle)) {
      await this.storeInFallback(key, value);
      return;
    }
    const writable = await handle.createWritable();
    try {
      await writeInBatches(writable, value.stream());
      await writable.close().catch((error: unknown) => {
        throw storageWriteFailure(error);
      });
    } catch (error) {
      await writable.abort().catch(() => {});
      throw error;
    }
    await checkStoredCopy(key, value, await dir!.getFileHandle(key).then((fresh) => fresh.getFile()));
  }

  /**
   * Puts `file` into the IndexedDB store under `key` and answers the stored copy once it is read
   * back whole as a fresh start reads it: from disk through the shell inside the desktop shell, else
   * on a connection of its own. A copy missing or short is taken out again and refused.
   */
  private async storeInFallback(key: string, file: File): Promise<File> {
    await this.fallback.set({ key, value: { id: key, file } });
    try {
      const checkedOnDisk = await checkStoredOnDisk(this.fallback.dbName, key, file);
      const stored = (await this.fallback.readFresh(key))?.file ?? null;
      if (!checkedOnDisk) await checkStoredCopy(key, file, stored);
      if (!stored) throw await incompleteCopyFailure(key, file.size, 0);
      return stored instanceof File ? stored : new File([stored], key, { type: (stored as Blob).type });
    } catch (error) {
      await this.fallback.remove(key).catch(() => {});
      throw error;
    }
  }

  /**
   * Writes a stream of bytes straight into the file under `key` and answers the stored file, read
   * from disk when used. A failed or cancelled copy leaves no file behind. Null (and nothing
   * written) where file handles cannot be written: the caller gathers the bytes another way.
   */
  async writeStream({
    key,
    stream,
    onBytes,
  }: {
    key: string;
    stream: ReadableStream<Uint8Array>;
    onBytes?: (written: number) => void;
  }): Promise<File | null> {
    await ensureStoreWritable();
    const dir = await this.directory().catch((error: unknown) => Promise.reject(storageWriteFailure(error)));
    const handle = dir ? await dir.getFileHandle(key, { create: true }).catch((error: unknown) => Promise.reject(storageWriteFailure(error))) : null;
    if (!dir || !handle) return null;
    if (!canWrite(handle)) {
      await dir.removeEntry(key).catch(() => {});
      return null;
    }
    let writable: Awaited<ReturnType<FileSystemFileHandle['createWritable']>> | null = null;
    try {
      const opened = await handle.createWritable().catch((error: unknown) => Promise.reject(storageWriteFailure(error)));
      writable = opened;
      const written = await writeInBatches(opened, stream, onBytes);
      await opened.close().catch((error: unknown) => {
        throw storageWriteFailure(error);
      });
      writable = null;
      // Read through a handle of its own, as a fresh start finds the file.
      const stored = await (await dir.getFileHandle(key)).getFile();
      if (stored.size !== written) throw await incompleteCopyFailure(key, written, stored.size);
      return stored;
    } catch (error) {
      await writable?.abort().catch(() => {});
      await dir.removeEntry(key).catch(() => {});
      throw error;
    }
  }

  /**
   * Stores a file that the page holds by reference (read from disk by the web view) under `key`
   * and answers the stored file. It goes to the IndexedDB store, where the storage process copies
   * it from disk by itself; written into the file system, every byte would pass through the page.
   * Nothing is stored when the copy fails or is found short of the file on disk.
   */
  async storeFile({ key, file }: { key: string; file: File }): Promise<File | null> {
    await ensureStoreWritable();
    return this.storeInFallback(key, file);
  }

  async get(key: string): Promise<File | null> {
    const dir = await this.directory();
    if (dir) {
      try {
        const handle = await dir.getFileHandle(key);
        if (canWrite(handle)) return await handle.getFile();
      } catch (error) {
        if (!isNotFound(error)) throw error;
      }
    }
    const record = await this.fallback.get(key);
    const file = record?.file ?? null;
    // Some stores give back a plain Blob for a stored File; the bytes and type are what matter.
    return file && !(file instanceof File) ? new File([file], key, { type: (file as Blob).type }) : file;
  }

  async remove(key: string): Promise<void> {
    const dir = await this.directory();
    if (dir) {
      try {
        await dir.removeEntry(key);
      } catch (error) {
        if (!isNotFound(error)) throw error;
      }
    }
    await this.fallback.remove(key);
  }

  async list(): Promise<string[]> {
    const names = new Set<string>();
    const dir = await this.directory();
    if (dir) {
      for await (const name of (dir as unknown as { keys(): AsyncIterable<string> }).keys()) names.add(name);
    }
    for (const key of await this.fallback.list()) names.add(key);
    return [...names];
  }

  async clear(): Promise<void> {
    const dir = await this.directory();
    if (dir) {
      const names: string[] = [];
      for await (const name of (dir as unknown as { keys(): AsyncIterable<string> }).keys()) names.push(name);
      for (const name of names) await dir.removeEntry(name, { recursive: true });
    }
    await this.fallback.clear();
  }
}
