/** The browser's storage quota: what it leaves, and the failure of a write it refused. */
/** Bytes kept free of the browser's storage quota. */
export const STORAGE_RESERVE_BYTES = 52_428_800;

export interface StorageQuotaStatus {
  quotaBytes: number | null;
  usageBytes: number | null;
  headroomBytes: number | null;
  availableBytes: number | null;
}

export interface StorageCapacityCheckResult {
  canStore: boolean;
  reason: 'enough-space' | 'insufficient-space' | 'estimate-unavailable';
  availableBytes: number | null;
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatStorageBytes({ bytes }: { bytes: number }): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value >= 10 || unit === 0 ? value.toFixed(0) : value.toFixed(1).replace(/\.0$/, '');
  return `${text} ${UNITS[unit]}`;
}

/** The storage's share of the disk cannot take a file: a full store (`storage_full`) for agents. */
export class StorageQuotaExceededError extends Error {
  readonly requiredBytes: number;
  readonly code = 'storage_full';

  constructor({ requiredBytes }: { requiredBytes: number }) {
    super(`Not enough browser storage to save a ${formatStorageBytes({ bytes: requiredBytes })} file.`);
    this.name = 'StorageQuotaExceededError';
    this.requiredBytes = requiredBytes;
  }
}

export function isStorageQuotaExceededError({ error }: { error: unknown }): boolean {
  if (error instanceof StorageQuotaExceededError) return true;
  if (typeof error !== 'object' || error === null) return false;
  const { name, message, code } = error as { name?: unknown; message?: unknown; code?: unknown };
  if (code === 'storage_full') return true;
  if (name === 'StorageQuotaExceededError' || name === 'QuotaExceededError' || name === 'NS_ERROR_DOM_QUOTA_REACHED') {
    return true;
  }
  return typeof message === 'string' && message.toLowerCase().includes('quota');
}

const usable = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;

export function quotaStatusFromEstimate(estimate: { quota?: unknown; usage?: unknown } | null): StorageQuotaStatus {
  if (!estimate) return { quotaBytes: null, usageBytes: null, headroomBytes: null, availableBytes: null };
  const quotaBytes = usable(estimate.quota);
  const usageBytes = usable(estimate.usage);
  if (quotaBytes === null || usageBytes === null) return { quotaBytes, usageBytes, headroomBytes: null, availableBytes: null };
  const headroomBytes = Math.max(quotaBytes - usageBytes, 0);
  return { quotaBytes, usageBytes, headroomBytes, availableBytes: Math.max(headroomBytes - STORAGE_RESERVE_BYTES, 0) };
}

export async function readStorageQuotaStatus(): Promise<StorageQuotaStatus> {
  const storage = typeof navigator !== 'undefined' ? navigator.storage : undefined;
  if (!storage || typeof storage.estimate !== 'function') return quotaStatusFromEstimate(null);
  return quotaStatusFromEstimate(await storage.estimate());
}

export function evaluateStorageCapacity({
  requiredBytes,
  quotaStatus,
}: {
  requiredBytes: number;
  quotaStatus: StorageQuotaStatus;
}): StorageCapacityCheckResult {
  const availableBytes = quotaStatus.availableBytes;
  if (availableBytes === null) return { canStore: true, reason: 'estimate-unavailable', availableBytes: null };
  if (requiredBytes > availableBytes) return { canStore: false, reason: 'insufficient-space', availableBytes };
  return { canStore: true, reason: 'enough-space', availableBytes };
}
