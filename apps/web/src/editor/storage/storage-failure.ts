// Why the projects database could not be opened, as a failure with a machine code: agents read the
// code (the desktop answers HTTP 503 with it, an MCP tool isError), a person the Chinese words,
// which carry the reason. No read of the list ever answers such a failure with an empty list.

/** The projects database cannot be opened (the browser refused it, or did not answer in time). */
export const STORAGE_UNAVAILABLE_CODE = 'storage_unavailable';
/** A newer build of the app upgraded the projects database past the version this build reads. */
export const PROFILE_FROM_NEWER_VERSION_CODE = 'profile_from_newer_version';

export type StorageFailureCode = typeof STORAGE_UNAVAILABLE_CODE | typeof PROFILE_FROM_NEWER_VERSION_CODE;

export class StorageUnavailableError extends Error {
  constructor(
    readonly code: StorageFailureCode,
    message: string,
    options?: { cause?: unknown },
  ) {
    super(message, options);
  }
}

/** What a person (and an agent) is told when a newer build has upgraded the projects database. */
export function newerProfileText(readsVersion: number): string {
  return (
    `这份项目数据已被更新版本的墨维AI剪辑升级（项目数据库版本高于 ${readsVersion}），当前版本无法读取。` +
    '请使用更新版本的墨维AI剪辑打开；旧版本不能打开升级后的项目数据。'
  );
}

const errorName = (error: unknown): string =>
  typeof error === 'object' && error !== null && typeof (error as { name?: unknown }).name === 'string' ? (error as Error).name : '';

/**
 * The failure a failed open of the projects database (at version `readsVersion`) is reported as:
 * a `VersionError` (the database is at a higher version) says a newer build made it; anything else
 * says the database cannot be opened, and why.
 */
export function projectsDatabaseFailure(error: unknown, readsVersion: number): StorageUnavailableError {
  if (error instanceof StorageUnavailableError) return error;
  if (errorName(error) === 'VersionError') {
    return new StorageUnavailableError(PROFILE_FROM_NEWER_VERSION_CODE, newerProfileText(readsVersion), { cause: error });
  }
  const reason = error instanceof Error ? error.message : String(error);
  return new StorageUnavailableError(STORAGE_UNAVAILABLE_CODE, `项目数据库无法打开：${reason}`, { cause: error });
}
