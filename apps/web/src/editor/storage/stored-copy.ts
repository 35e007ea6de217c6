// The check of a medium's stored copy after it was written: a store may answer a write as done and
// keep fewer bytes (a disk that filled while the storage process copied a file). The copy is read
// back and compared where that is cheap: its size, then its first and last bytes.
import { readStorageRoom } from './room';
import { STORAGE_FULL_CODE, STORAGE_UNAVAILABLE_CODE, StorageUnavailableError, storageWriteFailure } from './storage-failure';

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
