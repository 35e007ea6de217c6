import { IndexedDBAdapter, type KeyValueAdapter } from './indexeddb-adapter';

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

function isNotFound(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'NotFoundError';
}

function canWrite(handle: FileSystemFileHandle): boolean {
  return typeof (handle as { createWritable?: unknown }).createWritable === 'function';
}

/**
 * File bytes in one directory of the origin-private file system. Where file handles cannot be
 * written (web views without writable streams) the files go to an IndexedDB database named after
 * the directory with "-fallback" appended.
 */
export class OPFSAdapter implements KeyValueAdapter<File> {
  readonly fallback: IndexedDBAdapter<FallbackRecord>;

  constructor(
    readonly directoryName: string,
    private readonly getRoot: () => Promise<FileSystemDirectoryHandle | null> = getOPFSRoot,
  ) {
    this.fallback = new IndexedDBAdapter<FallbackRecord>(`${directoryName}-fallback`, 'files');
  }

  private async directory(): Promise<FileSystemDirectoryHandle | null> {
    const root = await this.getRoot();
    return root ? root.getDirectoryHandle(this.directoryName, { create: true }) : null;
  }

  async set({ key, value }: { key: string; value: File }): Promise<void> {
    const dir = await this.directory();
    const handle = dir ? await dir.getFileHandle(key, { create: true }) : null;
    if (!handle || !canWrite(handle)) {
      await this.fallback.set({ key, value: { id: key, file: value } });
      return;
    }
    const writable = await handle.createWritable();
    try {
      await writable.write(value);
      await writable.close();
    } catch (error) {
      await writable.abort().catch(() => {});
      throw error;
    }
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
