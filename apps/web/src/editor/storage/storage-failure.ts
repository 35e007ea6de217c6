// Why the page's storage could not serve a call, as a failure with a machine code: agents read the
// code (the desktop answers with an HTTP status for it, an MCP tool isError), a person the Chinese
// words. No read of the list ever answers such a failure with an empty list, and no write is
// reported with the browser's bare words ("Transaction aborted" says nothing of what to do).

/** The projects database cannot be opened, or a write failed for a reason the browser did not name. */
export const STORAGE_UNAVAILABLE_CODE = 'storage_unavailable';
/** A newer build of the app upgraded the projects database past the version this build reads. */
export const PROFILE_FROM_NEWER_VERSION_CODE = 'profile_from_newer_version';
/** A write failed because the disk (or the browser's share of it) is full. */
export const STORAGE_FULL_CODE = 'storage_full';
/** A write failed because the store is read-only. */
export const STORAGE_READ_ONLY_CODE = 'storage_read_only';

export type StorageFailureCode =
  | typeof STORAGE_UNAVAILABLE_CODE
  | typeof PROFILE_FROM_NEWER_VERSION_CODE
  | typeof STORAGE_FULL_CODE
  | typeof STORAGE_READ_ONLY_CODE;

export class StorageUnavailableError extends Error {
  constructor(
    readonly code: StorageFailureCode,
    message: string,
    options?: { cause?: unknown },
  ) {
    super(message, options);
  }
}

/** What the person is told when a write found the disk full. */
export const STORAGE_FULL_TOAST = '磁盘已满，项目没有保存。请清理磁盘空间后重试。';
/** What the person is told when a write found the store read-only. */
export const STORAGE_READ_ONLY_TOAST = '存储为只读，项目没有保存。请检查数据文件夹的权限。';
/** What the person is told when a write failed otherwise (the reason goes below it). */
export const STORAGE_SAVE_FAILED_TOAST = '项目保存失败';

/** What an agent is told of a write that found the disk full. */
export const STORAGE_FULL_TEXT = '存储空间已满，改动没有保存。请清理磁盘空间后重试。';
/** What an agent is told of a write that found the store read-only. */
export const STORAGE_READ_ONLY_TEXT = '存储为只读，改动没有保存。请检查数据文件夹的权限。';

/** What a person (and an agent) is told when a newer build has upgraded the projects database. */
export function newerProfileText(readsVersion: number): string {
  return (
    `这份项目数据已被更新版本的墨维AI剪辑升级（项目数据库版本高于 ${readsVersion}），当前版本无法读取。` +
    '请使用更新版本的墨维AI剪辑打开；旧版本不能打开升级后的项目数据。'
  );
}

const errorName = (error: unknown): string =>
  typeof error === 'object' && error !== null && typeof (error as { name?: unknown }).name === 'string' ? (error as Error).name : '';

const errorText = (error: unknown): string =>
  typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
    ? (error as Error).message
    : typeof error === 'string'
      ? error
      : '';

/** The error and the causes it wraps, outermost first (a few levels at most). */
function chain(error: unknown): unknown[] {
  const found: unknown[] = [];
  let at = error;
  while (at !== undefined && at !== null && found.length < 4 && !found.includes(at)) {
    found.push(at);
    at = typeof at === 'object' ? (at as { cause?: unknown }).cause : undefined;
  }
  return found;
}

const FULL_NAMES = new Set(['QuotaExceededError', 'NS_ERROR_DOM_QUOTA_REACHED', 'StorageQuotaExceededError']);
const FULL_WORDS = /quota|disk is full|disk full|no space left|enospc|not enough space|insufficient space/i;
const READ_ONLY_NAMES = new Set(['NoModificationAllowedError', 'ReadOnlyError', 'NS_ERROR_FILE_READ_ONLY', 'NS_ERROR_FILE_ACCESS_DENIED']);
// SQLite's "attempt to write a readonly database", the system's "Read-only file system" (EROFS) and
// "Permission denied" (EACCES), and the browsers' own names for them. The desktop web view says
// none of these: its words ("Unable to open database file on disk", "An internal error was
// encountered in the Indexed Database server") name no cause, which the shell's look at the
// storage folder gives (`storeWriteRefusal`).
const READ_ONLY_WORDS = /read[-_ ]?only|erofs|permission denied|eacces|not allowed to modify/i;
// The browser's words that say only that something failed.
const EMPTY_WORDS = /^(transaction aborted|indexeddb request failed|the transaction was aborted[^]*|)$/i;

/** The system's errors that say a folder takes no new file because it is read-only or not ours to write. */
const READ_ONLY_ERRORS = new Set(['EROFS', 'EPERM', 'EACCES']);
/** The system's errors that say the disk (or the user's share of it) is full. */
const FULL_ERRORS = new Set(['ENOSPC', 'EDQUOT']);

/** Whether the storage folder takes new files, as the desktop shell found it (`storage_volume`, `stored_record_files`). */
export interface StoreWriteState {
  writable?: unknown;
  /** The system's error (`EROFS`, `EACCES`, …) when it does not. */
  writeError?: unknown;
}

/**
 * The failure a write into a storage whose folder takes no new file is refused with: read-only
 * (`EROFS`, `EPERM`, `EACCES`), full (`ENOSPC`, `EDQUOT`), or unavailable, naming the error. Null
 * when the folder takes new files or the shell could not tell.
 */
export function storeWriteRefusal(state: StoreWriteState | null | undefined): StorageUnavailableError | null {
  if (state?.writable !== false) return null;
  const error = typeof state.writeError === 'string' ? state.writeError : '';
  const code = READ_ONLY_ERRORS.has(error) ? STORAGE_READ_ONLY_CODE : FULL_ERRORS.has(error) ? STORAGE_FULL_CODE : undefined;
  return storageWriteFailure(Object.assign(new Error(`存储文件夹无法新建文件${error ? `（${error}）` : ''}`), { code }));
}

/** Which kind of storage failure `error` is: the disk is full, the store read-only, or anything else. */
export function storageFailureKind(error: unknown): typeof STORAGE_FULL_CODE | typeof STORAGE_READ_ONLY_CODE | typeof STORAGE_UNAVAILABLE_CODE {
  for (const at of chain(error)) {
    const code = (at as { code?: unknown } | null)?.code;
    if (code === STORAGE_FULL_CODE || code === STORAGE_READ_ONLY_CODE) return code;
    if (FULL_NAMES.has(errorName(at)) || FULL_WORDS.test(errorText(at))) return STORAGE_FULL_CODE;
    if (READ_ONLY_NAMES.has(errorName(at)) || READ_ONLY_WORDS.test(errorText(at))) return STORAGE_READ_ONLY_CODE;
  }
  return STORAGE_UNAVAILABLE_CODE;
}

// Error names that say no more than that something failed.
const UNNAMED = new Set(['Error', 'AbortError', 'UnknownError', 'TransactionFailedError']);

/** The browser's own reason, when it says more than that something failed; '' otherwise. */
function namedReason(error: unknown): string {
  for (const at of chain(error)) {
    const text = errorText(at).trim();
    if (!EMPTY_WORDS.test(text)) return text;
  }
  for (const at of chain(error)) {
    const name = errorName(at);
    if (name && !UNNAMED.has(name)) return name;
  }
  return '';
}

/** Whether `error` is a failure of the page's storage that carries its code already. */
export function isStorageFailure(error: unknown): error is StorageUnavailableError {
  return error instanceof StorageUnavailableError;
}

/**
 * A failed write of the page's storage (a project record, a medium's bytes or record) as the
 * failure agents and the person are told of: `storage_full`, `storage_read_only` or
 * `storage_unavailable`, with a short reason. A failure that carries a code already is kept.
 */
export function storageWriteFailure(error: unknown): StorageUnavailableError {
  if (error instanceof StorageUnavailableError) return error;
  const kind = storageFailureKind(error);
  if (kind === STORAGE_FULL_CODE) return new StorageUnavailableError(kind, STORAGE_FULL_TEXT, { cause: error });
  if (kind === STORAGE_READ_ONLY_CODE) return new StorageUnavailableError(kind, STORAGE_READ_ONLY_TEXT, { cause: error });
  const reason = namedReason(error);
  return new StorageUnavailableError(
    kind,
    `存储无法写入，改动没有保存${reason ? `（${reason}）` : ''}。请稍后重试；一再失败时请重启墨维AI剪辑。`,
    { cause: error },
  );
}

/** The toast a failed write shows the person: what happened and what to do. */
export function storageFailureToast(error: unknown): { title: string; description?: string } {
  const kind = storageFailureKind(error);
  if (kind === STORAGE_FULL_CODE) return { title: STORAGE_FULL_TOAST };
  if (kind === STORAGE_READ_ONLY_CODE) return { title: STORAGE_READ_ONLY_TOAST };
  const text = errorText(error);
  return text ? { title: STORAGE_SAVE_FAILED_TOAST, description: text } : { title: STORAGE_SAVE_FAILED_TOAST };
}

/**
 * The failure a failed open of the projects database (at version `readsVersion`) is reported as:
 * a `VersionError` (the database is at a higher version) says a newer build made it; a full or
 * read-only store says so; anything else says the database cannot be opened, and why.
 */
export function projectsDatabaseFailure(error: unknown, readsVersion: number): StorageUnavailableError {
  if (error instanceof StorageUnavailableError) return error;
  if (errorName(error) === 'VersionError') {
    return new StorageUnavailableError(PROFILE_FROM_NEWER_VERSION_CODE, newerProfileText(readsVersion), { cause: error });
  }
  const kind = storageFailureKind(error);
  if (kind !== STORAGE_UNAVAILABLE_CODE) return storageWriteFailure(error);
  const reason = error instanceof Error ? error.message : String(error);
  return new StorageUnavailableError(STORAGE_UNAVAILABLE_CODE, `项目数据库无法打开：${reason}`, { cause: error });
}
