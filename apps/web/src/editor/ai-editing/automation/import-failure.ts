/** The errors a media import reports, and how a failure is told to the agent: its reason text and code. */
import { isStorageQuotaExceededError } from '@/editor/storage/quota';
import { isRecord, presentString } from './input';
import { sourceTypeOf } from './import-source';
import type { ZentuAiImportErrorCode, ZentuAiMediaInput } from './types';

export const DESKTOP_BRIDGE_NOT_AVAILABLE = '墨维AI剪辑桌面端本地素材桥接不可用。';
const UNAUTHORIZED_HINT = 'hint=Authorize the parent folder with localMedia.authorizeFolder before tauriPath import.';

export class ZentuAiImportError extends Error {
  readonly code: ZentuAiImportErrorCode;
  readonly status?: number;
  constructor(message: string, code: ZentuAiImportErrorCode, status?: number) {
    super(message);
    this.name = 'ZentuAiImportError';
    this.code = code;
    if (status !== undefined) this.status = status;
  }
}

/** The code of an import whose file is not on disk: the call is refused (the desktop answers HTTP 404). */
export const FILE_NOT_FOUND_CODE = 'file_not_found';
/** The shell's one text for a path that names nothing on disk, whichever of its reads met it. */
const SHELL_MISSING_PATH = 'Path does not exist.';

/** The error of reading `path` when the shell refused it with `text` because no file is there, else null. */
export function missingFileError(path: string, text: string): ZentuAiImportError | null {
  return text.trim() === SHELL_MISSING_PATH ? new ZentuAiImportError(`media file not found: ${path}`, FILE_NOT_FOUND_CODE) : null;
}

/**
 * The refusal of a call whose import failed, saying `message`: when an item's file is missing it
 * carries FILE_NOT_FOUND_CODE, so that the agent learns the path it gave names no file.
 */
export function importRefusal(message: string, failed: ReadonlyArray<{ code: ZentuAiImportErrorCode }>): Error {
  return failed.some((f) => f.code === FILE_NOT_FOUND_CODE) ? new ZentuAiImportError(message, FILE_NOT_FOUND_CODE) : new Error(message);
}

export function abortError(): Error {
  const error = new Error('Import aborted.');
  error.name = 'AbortError';
  return error;
}

function isAbortError(error: unknown): boolean {
  return isRecord(error) && error.name === 'AbortError';
}

const TAURI_READ_WORDS = ['path', 'file', 'could not access', 'authorized', 'base64', 'read'];
const UNAUTHORIZED_WORDS = ['outside the authorized media folders', 'unauthorized', '未授权'];

export function classifyImportFailure(item: ZentuAiMediaInput, error: unknown): { reason: string; code: ZentuAiImportErrorCode } {
  const raw = error instanceof Error ? error.message : 'Import failed.';
  const lowerRaw = raw.toLowerCase();
  const isImportError = error instanceof ZentuAiImportError;
  // A missing file was met where the file is read; every other import error of ours while processing.
  const missing = isImportError && error.code === FILE_NOT_FOUND_CODE;
  let stage: string;
  if (isImportError && !missing) stage = 'processing';
  else if (presentString(item.tauriPath) && TAURI_READ_WORDS.some((w) => lowerRaw.includes(w))) stage = 'tauri_read';
  else if (presentString(item.localPath) || presentString(item.url)) stage = 'fetch';
  else stage = 'processing';
  const source = [item.tauriPath, item.localPath, item.url, item.name].find((v) => typeof v === 'string' && v !== '') ?? '';
  const parts = [raw || 'Import failed.', `sourceType=${sourceTypeOf(item) ?? 'none'}`, `stage=${stage}`, `source=${source}`];
  if (presentString(item.tauriPath) && UNAUTHORIZED_WORDS.some((w) => lowerRaw.includes(w.toLowerCase()))) parts.push(UNAUTHORIZED_HINT);
  const reason = parts.join(' ');
  const lowerReason = reason.toLowerCase();
  let code: ZentuAiImportErrorCode;
  if (isAbortError(error)) code = 'aborted';
  else if (isImportError) code = error.code;
  else if (typeof item.url === 'string' && item.url.trim().toLowerCase().startsWith('file://')) code = 'local_path_not_supported_in_browser';
  else if (lowerReason.includes('quota')) code = 'quota_exceeded';
  else if (lowerReason.includes('unsupported')) code = 'unsupported_media';
  else if (lowerReason.includes('codec')) code = 'unsupported_codec';
  else if (lowerReason.includes('timed out')) code = 'processing_timeout';
  else code = 'import_failed';
  return { reason, code };
}

export function isQuotaFailure(error: unknown): boolean {
  return isStorageQuotaExceededError({ error }) || (isRecord(error) && error.name === 'QuotaExceededError');
}

export function storageReason(item: ZentuAiMediaInput, text: string): string {
  const source = [item.tauriPath, item.localPath, item.url, item.name].find((v) => typeof v === 'string' && v !== '') ?? '';
  return [text || 'Import failed.', `sourceType=${sourceTypeOf(item) ?? 'none'}`, 'stage=storage', `source=${source}`].join(' ');
}
