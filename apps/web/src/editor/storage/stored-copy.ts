// The check of a medium's stored copy after it was written: a store may answer a write as done and
// keep fewer bytes (a disk that filled while the storage process copied a file), or none (the
// desktop web view does not fail a write whose file it could not put into the database's folder).
// The copy is read back as a fresh start would read it and compared where that is cheap: its size,
// then its first and last bytes. Inside the desktop shell the web view answers a stored file from
// the page's own copy for as long as the page keeps that, so the shell reads the stored record's
// file on disk instead (`stored_record_files`).
import { getShellCore } from '@/editor/services/cloud/app-api';
import { readStorageRoom } from './room';
import {
  STORAGE_FULL_CODE,
  STORAGE_UNAVAILABLE_CODE,
  StorageUnavailableError,
  storageWriteFailure,
  storeWriteRefusal,
  type StoreWriteState,
} from './storage-failure';

/** Bytes compared at each end of a stored copy. */
export const COMPARED_END_BYTES = 64 * 1024;

async function sameBytes(a: Blob, b: Blob, from: number, to: number): Promise<boolean> {
  const [x, y] = await Promise.all([a.slice(from, to).arrayBuffer(), b.slice(from, to).arrayBuffer()]);
  if (x.byteLength !== y.byteLength) return false;
  const u = new Uint8Array(x);
  const v = new Uint8Array(y);
  for (let i = 0; i < u.length; i += 1) if (u[i] !== v[i]) return false;
  return true;
}

/**
 * The failure of a copy that holds `storedBytes` of `expectedBytes`: the disk is full when the
 * bytes missing would not fit on it now, else the store failed without saying why.
 */
export async function incompleteCopyFailure(name: string, expectedBytes: number, storedBytes: number): Promise<StorageUnavailableError> {
  const detail = `${name} 只存下 ${storedBytes} / ${expectedBytes} 字节`;
  let full = false;
  try {
    const { availableBytes } = await readStorageRoom();
    full = availableBytes !== null && availableBytes < expectedBytes - storedBytes;
  } catch {
    // The room cannot be read: the copy is reported incomplete without a cause.
  }
  if (full) return storageWriteFailure(Object.assign(new Error(`disk full: ${detail}`), { code: STORAGE_FULL_CODE }));
  return new StorageUnavailableError(STORAGE_UNAVAILABLE_CODE, `存储的副本不完整（${detail}），改动没有保存。请稍后重试。`);
}

/**
 * Fails unless `stored` holds the bytes of `source`: the same size, and the same first and last
 * `COMPARED_END_BYTES`. A missing copy counts as one of no bytes.
 */
export async function checkStoredCopy(name: string, source: Blob, stored: Blob | null): Promise<void> {
  const size = stored?.size ?? 0;
  if (!stored || size !== source.size) throw await incompleteCopyFailure(name, source.size, size);
  const head = Math.min(size, COMPARED_END_BYTES);
  const tail = Math.max(head, size - COMPARED_END_BYTES);
  if (!(await sameBytes(source, stored, 0, head)) || !(await sameBytes(source, stored, tail, size))) {
    throw new StorageUnavailableError(STORAGE_UNAVAILABLE_CODE, `存储的副本与原文件不一致（${name}），改动没有保存。请稍后重试。`);
  }
}

/** A stored record's files as the desktop shell finds them on disk (`stored_record_files`). */
export interface StoredRecordFiles extends StoreWriteState {
  found: boolean;
  files: Array<{ name: string; bytes: number | null }>;
}

function isStoredRecordFiles(value: unknown): value is StoredRecordFiles {
  const answer = value as Partial<StoredRecordFiles> | null;
  return (
    typeof answer?.found === 'boolean' &&
    Array.isArray(answer.files) &&
    answer.files.every((file) => typeof file?.name === 'string' && (file.bytes === null || typeof file.bytes === 'number'))
  );
}

/**
 * What the record under `key` of the IndexedDB database `database` holds on disk, as the desktop
 * shell reads the web view's files; null outside the shell, and where the shell could not read the
 * database (it says why, logged): the caller then reads the copy back itself.
 */
export async function readStoredRecordFiles(database: string, key: string): Promise<StoredRecordFiles | null> {
  const core = getShellCore();
  if (!core) return null;
  try {
    const answer = await core.invoke('stored_record_files', { database, key });
    return isStoredRecordFiles(answer) ? answer : null;
  } catch (error) {
    console.warn(`[storage] The stored copy of ${key} could not be read from disk; it is read back in the page:`, error);
    return null;
  }
}

/**
 * Fails unless the record under `key` of `database` holds, on disk, one file of `source`'s size.
 * Answers false (having checked nothing) outside the desktop shell, where the caller reads the copy
 * back itself. A copy missing or short is refused as the storage's state says: read-only or full
 * when its folder takes no new file, full when the bytes missing would not fit now, else incomplete.
 */
export async function checkStoredOnDisk(database: string, key: string, source: Blob): Promise<boolean> {
  const onDisk = await readStoredRecordFiles(database, key);
  if (!onDisk) return false;
  const [file, ...more] = onDisk.found ? onDisk.files : [];
  if (file && more.length === 0 && file.bytes === source.size) return true;
  const refusal = storeWriteRefusal(onDisk);
  if (refusal) throw refusal;
  const stored = onDisk.files.reduce((sum, { bytes }) => sum + (bytes ?? 0), 0);
  throw await incompleteCopyFailure(key, source.size, stored);
}
