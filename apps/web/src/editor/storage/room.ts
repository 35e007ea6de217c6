// How much a large write may take before it starts: the browser's quota for the page's storage and,
// inside the desktop shell, the free space of the disk that holds the profile (the quota is a share
// of the disk's size, not of what is free on it). A write that does not fit is refused before
// anything is stored or shown.
import { getShellCore } from '@/editor/services/cloud/app-api';
import { readStorageQuotaStatus, type StorageQuotaStatus } from './quota';
import {
  STORAGE_FULL_CODE,
  STORAGE_UNAVAILABLE_CODE,
  storageWriteFailure,
  storeWriteRefusal,
  type StorageUnavailableError,
  type StoreWriteState,
} from './storage-failure';

/** Bytes kept free on the profile's disk for the databases' own writes (records, journals, card pictures). */
export const VOLUME_RESERVE_BYTES = 8 * 1024 * 1024;

/** The code of a write refused for want of room before it began. */
export const INSUFFICIENT_STORAGE_CODE = 'insufficient_storage';

/**
 * The disk that holds the profile's web view storage, as the shell's `storage_volume` reads it, and
 * whether the storage folder (and the folders its databases are made in) takes a new file.
 */
export interface StorageVolume extends StoreWriteState {
  path: string;
  freeBytes: number;
  totalBytes: number;
}

/** What a write may take: the smaller of the quota's and the disk's room (null when neither is known). */
export interface StorageRoom {
  availableBytes: number | null;
  quota: StorageQuotaStatus;
  volume: StorageVolume | null;
}

const bytes = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null);

/** The profile's disk through the shell; null outside the shell or when the shell cannot tell. */
export async function readStorageVolume(): Promise<StorageVolume | null> {
  const core = getShellCore();
  if (!core) return null;
  try {
    const answer = (await core.invoke('storage_volume')) as Partial<StorageVolume> | null;
    const freeBytes = bytes(answer?.freeBytes);
    const totalBytes = bytes(answer?.totalBytes);
    if (freeBytes === null || totalBytes === null) return null;
    const volume: StorageVolume = { path: typeof answer?.path === 'string' ? answer.path : '', freeBytes, totalBytes };
    if (typeof answer?.writable === 'boolean') volume.writable = answer.writable;
    if (typeof answer?.writeError === 'string') volume.writeError = answer.writeError;
    return volume;
  } catch (error) {
    console.warn('[storage] The profile disk could not be read; the quota alone decides:', error);
    return null;
  }
}

export async function readStorageRoom({
  quota = readStorageQuotaStatus,
  volume = readStorageVolume,
}: { quota?: () => Promise<StorageQuotaStatus>; volume?: () => Promise<StorageVolume | null> } = {}): Promise<StorageRoom> {
  const [quotaStatus, disk] = await Promise.all([quota(), volume()]);
  const onDisk = disk ? Math.max(0, disk.freeBytes - VOLUME_RESERVE_BYTES) : null;
  const known = [quotaStatus.availableBytes, onDisk].filter((value): value is number => value !== null);
  return { availableBytes: known.length > 0 ? Math.min(...known) : null, quota: quotaStatus, volume: disk };
}

/** Bytes as the person reads them: MB with one decimal (two under 0.1 MB, whole from 100 MB). */
export function megabytesText(count: number): string {
  const mb = Math.max(0, count) / (1024 * 1024);
  if (mb >= 100) return String(Math.round(mb));
  if (mb > 0 && mb < 0.1) return mb < 0.01 ? '0.01' : mb.toFixed(2);
  return mb.toFixed(1);
}

/** The person's notice of a medium that does not fit. */
export function insufficientStorageText(requiredBytes: number, availableBytes: number): string {
  return `磁盘空间不足：需要 ${megabytesText(requiredBytes)} MB，只剩 ${megabytesText(availableBytes)} MB。请清理磁盘后重试。`;
}

/** A write refused before it began: it needs more than the storage can take. Nothing was stored. */
export class InsufficientStorageError extends Error {
  readonly code = INSUFFICIENT_STORAGE_CODE;
  constructor(
    readonly requiredBytes: number,
    readonly availableBytes: number,
    /** What was to be stored ("素材「a.mp4」"), named in the message. */
    what: string,
  ) {
    super(
      `磁盘空间不足，${what}没有导入，项目没有改动：需要 ${megabytesText(requiredBytes)} MB（${requiredBytes} 字节），` +
        `只剩 ${megabytesText(availableBytes)} MB（${availableBytes} 字节）可用。请清理磁盘后重试。`,
    );
  }
}

/** Refuses a write of `requiredBytes` that the storage cannot take now; the room unknown lets it go. */
export async function ensureRoom({ requiredBytes, what, room = readStorageRoom }: { requiredBytes: number; what: string; room?: () => Promise<StorageRoom> }): Promise<void> {
  const { availableBytes } = await room();
  if (availableBytes !== null && requiredBytes > availableBytes) throw new InsufficientStorageError(requiredBytes, availableBytes, what);
}

/**
 * A failed write the browser gave no reason for (the desktop web view aborts a transaction on a full
 * disk without saying so, and names no cause when it cannot make a database's file) is told as a
 * read-only or full store when the profile's storage folder takes no new file, and as a full disk
 * when the profile's disk has no room left.
 */
export async function withStoreCause(failure: StorageUnavailableError, volume = readStorageVolume): Promise<StorageUnavailableError> {
  if (failure.code !== STORAGE_UNAVAILABLE_CODE) return failure;
  const disk = await volume();
  if (!disk) return failure;
  const refusal = storeWriteRefusal(disk);
  if (refusal && refusal.code !== STORAGE_UNAVAILABLE_CODE) return refusal;
  if (disk.freeBytes >= VOLUME_RESERVE_BYTES) return failure;
  return storageWriteFailure(Object.assign(new Error(`the profile's disk has ${disk.freeBytes} bytes free`), { code: STORAGE_FULL_CODE, cause: failure }));
}

/**
 * Refuses a write before anything of it is stored when the profile's storage folder takes no new
 * file for a reason other than a full disk (a read-only or immutable folder, one not ours to write):
 * the web view's storage process would still write into the files it holds open, but puts a stored
 * file nowhere, makes no new database, and would find none of them writable after a restart. A full
 * disk is left to the write itself and the room checks. Nothing is asked outside the desktop shell.
 */
export async function ensureStoreWritable(volume = readStorageVolume): Promise<void> {
  const refusal = storeWriteRefusal(await volume());
  if (refusal && refusal.code !== STORAGE_FULL_CODE) throw refusal;
}
