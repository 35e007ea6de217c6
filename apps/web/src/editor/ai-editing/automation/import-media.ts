import { timeWork } from '@/base/diagnostics/work-timing';
import { AddMediaAssetCommand } from '@/editor/commands/media/media-commands';
import { BatchCommand } from '@/editor/commands/command';
import type { EditorCore } from '@/editor/core/editor-core';
import { getShellCore } from '@/editor/services/cloud/app-api';
import { formatStorageBytes, isStorageQuotaExceededError } from '@/editor/storage/quota';
import { storageService } from '@/editor/storage/storage-service';
import { withTimeLimit } from '@/base/utils/time-limit';
import { generateUUID } from '@/base/utils/uuid';
import type { MediaAsset } from '@/model/timeline/types';
import { ZentuAiInputError, errorMessage, isRecord, presentString, shown } from './input';
import { openLocalMediaFile } from './local-media-file';
import type { ZentuAiMediaProcessor } from './media-processor';
import type {
  ZentuAiAsset,
  ZentuAiImportErrorCode,
  ZentuAiImportFailure,
  ZentuAiImportMediaOptions,
  ZentuAiImportMediaResult,
  ZentuAiImportProgress,
  ZentuAiImportedItem,
  ZentuAiMediaInput,
  ZentuAiMediaSource,
  ZentuAiMediaSourceType,
} from './types';

export const PROCESSING_TIMEOUT_MS = 45_000;
export const DESKTOP_BRIDGE_NOT_AVAILABLE = '墨维AI剪辑桌面端本地素材桥接不可用。';
const FILE_URL_MESSAGE =
  'file:// URLs cannot be fetched by ordinary browser pages. Use File, Blob, an HTTP(S) url, localPath with the server route, or tauriPath in 墨维AI剪辑 desktop.';
const NOT_PROCESSED_HINT = 'Check browser decode support, storage quota, or use a H.264/video proxy for problematic media.';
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

const MIME_BY_EXTENSION: Record<string, string> = {
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  mov: 'video/quicktime',
  webm: 'video/webm',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  aac: 'audio/mp4',
  wav: 'audio/wav',
  flac: 'audio/flac',
  ogg: 'audio/ogg',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
};

export function guessMimeType(name: string): string | undefined {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return undefined;
  return MIME_BY_EXTENSION[name.slice(dot + 1).toLowerCase()];
}

const SOURCE_ORDER: ZentuAiMediaSourceType[] = ['file', 'blob', 'base64', 'localPath', 'tauriPath', 'url'];

function isPresent(item: ZentuAiMediaInput, key: ZentuAiMediaSourceType): boolean {
  const value = (item as unknown as Record<string, unknown>)[key];
  return value !== undefined && value !== null && value !== '';
}

export function sourceTypeOf(item: ZentuAiMediaInput): ZentuAiMediaSourceType | null {
  return SOURCE_ORDER.find((key) => isPresent(item, key)) ?? null;
}

export function sourceRecordOf(item: ZentuAiMediaInput): ZentuAiMediaSource {
  if (presentString(item.tauriPath)) return { type: 'tauriPath', path: item.tauriPath! };
  if (presentString(item.localPath)) return { type: 'localPath', path: item.localPath! };
  if (presentString(item.url)) return { type: 'url', url: item.url! };
  if (isPresent(item, 'base64')) return { type: 'base64' };
  if (isPresent(item, 'blob')) return { type: 'blob' };
  return { type: 'file' };
}

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text.replace(/\s+/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function abortError(): Error {
  const error = new Error('Import aborted.');
  error.name = 'AbortError';
  return error;
}

function isAbortError(error: unknown): boolean {
  return isRecord(error) && error.name === 'AbortError';
}

type Report = (update: Omit<ZentuAiImportProgress, 'itemId' | 'name' | 'index' | 'total'>) => void;

function fetchCode(status: number): ZentuAiImportErrorCode {
  if (status === 401) return 'fetch_401';
  if (status === 403) return 'fetch_403';
  if (status === 404) return 'fetch_404';
  return 'fetch_failed';
}

async function fetchAsFile(args: {
  address: string;
  name: string;
  mimeType?: string;
  token?: string;
  signal?: AbortSignal;
  report: Report;
}): Promise<File> {
  const { address, name, mimeType, token, signal, report } = args;
  if (address.trim().toLowerCase().startsWith('file://')) {
    throw new ZentuAiImportError(FILE_URL_MESSAGE, 'local_path_not_supported_in_browser');
  }
  const headers: Record<string, string> = {};
  if (token) headers['x-zentu-local-media-token'] = token;
  const response = await fetch(address, { headers, signal });
  if (!response.ok) {
    throw new ZentuAiImportError(`Could not fetch ${name}: ${response.status}`, fetchCode(response.status), response.status);
  }
  const lengthHeader = response.headers.get('content-length');
  const total = lengthHeader !== null && Number.isFinite(Number(lengthHeader)) ? Number(lengthHeader) : undefined;
  const type = mimeType || response.headers.get('content-type') || '';
  let blob: Blob;
  if (!response.body) {
    blob = new Blob([await response.arrayBuffer()], { type });
    report({ stage: 'fetching', progress: 100, bytesLoaded: blob.size, bytesTotal: total ?? blob.size });
  } else {
    const reader = response.body.getReader();
    const chunks: Uint8Array[] = [];
    let loaded = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value.slice());
      loaded += value.byteLength;
      const progress = total !== undefined && total > 0 ? Math.min(100, Math.round((loaded / total) * 100)) : 0;
      report({ stage: 'fetching', progress, bytesLoaded: loaded, bytesTotal: total });
    }
    report({ stage: 'fetching', progress: 100, bytesLoaded: loaded, bytesTotal: total ?? loaded });
    blob = new Blob(chunks as BlobPart[], { type });
  }
  return new File([blob], name, { type: mimeType || blob.type });
}

/** Bytes asked of the shell per read when importing by path: one bounded script string each. */
export const SHELL_READ_CHUNK_BYTES = 16 * 1024 * 1024;
/** Reads kept in flight: the shell encodes them on its worker threads side by side. */
export const SHELL_READS_IN_FLIGHT = 3;

type ShellCore = { invoke(cmd: string, args?: unknown): Promise<unknown>; localMediaUrl?: (path: string) => string };

/**
 * Bytes asked of the shell's local-media address per request. The web view hands a response's
 * bytes to the page as fast as the shell reads them, whatever the page's pace; asking range after
 * range bounds what can pile up in between to one range.
 */
export const LOCAL_MEDIA_RANGE_BYTES = 32 * 1024 * 1024;

interface RangeAnswer {
  body: ReadableStream<Uint8Array> | null;
  /** The whole file's size (NaN when the answer does not say). */
  size: number;
  type: string | null;
}

/** One range of a file from the local-media address; null past the end of the file. */
async function fetchRange(url: string, path: string, offset: number, signal?: AbortSignal): Promise<RangeAnswer> {
  const end = offset + LOCAL_MEDIA_RANGE_BYTES - 1;
  const response = await fetch(url, { headers: { Range: `bytes=${offset}-${end}` }, signal });
  if (response.status === 416) {
    await response.body?.cancel().catch(() => {});
    return { body: null, size: offset, type: response.headers.get('content-type') };
  }
  if ((response.status !== 206 && response.status !== 200) || !response.body) {
    // The shell answers a refusal with the read command's own text.
    const text = (await response.text().catch(() => '')).trim();
    throw new Error(text || `Could not read ${path}: ${response.status}`);
  }
  const whole = /\/(\d+)\s*$/.exec(response.headers.get('content-range') ?? '');
  const size = whole ? Number(whole[1]) : Number(response.headers.get('content-length') ?? NaN);
  return { body: response.body, size, type: response.headers.get('content-type') };
}

/** The file from the local-media address as one stream, read range after range from `first` on. */
function rangedBody(url: string, path: string, first: RangeAnswer, signal?: AbortSignal): ReadableStream<Uint8Array> {
  let reader = first.body?.getReader() ?? null;
  let offset = 0;
  let ended = first.body === null || first.size === 0;
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      for (;;) {
        if (!reader) {
          if (ended || (Number.isFinite(first.size) && offset >= first.size)) return controller.close();
          const next = await fetchRange(url, path, offset, signal);
          if (!next.body) return controller.close(); // the file ended early
          reader = next.body.getReader();
        }
        const { done, value } = await reader.read();
        if (done) {
          reader = null;
          // An answer of the whole file (no range) ends the file.
          if (!Number.isFinite(first.size)) ended = true;
          continue;
        }
        offset += value.byteLength;
        controller.enqueue(value);
        return;
      }
    },
    async cancel(reason) {
      await reader?.cancel(reason);
    },
  });
}

/** A path import's bytes, already written to the project's media storage under `mediaId`. */
interface StoredImport {
  file: File;
  mediaId: string;
}

/**
 * Streams a file of an authorized folder from the shell's local-media address straight into the
 * project's media storage, under the id its asset will get; the page never holds more than the
 * batches in flight. Probing then reads the stored file from disk, only as far as the demuxer
 * needs. Null when the shell or the storage cannot stream (the caller reads through the command).
 */
async function streamThroughShell(args: {
  editor: EditorCore;
  projectId: string;
  item: ZentuAiMediaInput;
  signal?: AbortSignal;
  report: Report;
}): Promise<StoredImport | null> {
  const { editor, projectId, item, signal, report } = args;
  const core = getShellCore() as ShellCore | null;
  const storage = editor.services.storage;
  if (!core || typeof core.localMediaUrl !== 'function' || !storage.storeMediaStream) return null;
  const path = item.tauriPath!;
  const url = core.localMediaUrl(path);
  const first = await fetchRange(url, path, 0, signal);
  const size = first.size;
  const name = item.name || path.slice(path.lastIndexOf('/') + 1) || 'media';
  const mime = presentString(item.mimeType) ?? presentString(first.type) ?? guessMimeType(name) ?? '';
  const body = rangedBody(url, path, first, signal);
  if (Number.isFinite(size)) {
    try {
      await ensureStorageFor(editor, name, size);
    } catch (error) {
      await body.cancel().catch(() => {});
      throw error;
    }
  }
  const total = Number.isFinite(size) ? size : undefined;
  const mediaId = generateUUID();
  const stored = await storage.storeMediaStream({
    projectId,
    id: mediaId,
    stream: body,
    onBytes: (loaded) =>
      report({ stage: 'fetching', progress: total ? Math.min(100, Math.round((loaded / total) * 100)) : 0, bytesLoaded: loaded, bytesTotal: total }),
  });
  if (!stored) {
    await body.cancel().catch(() => {});
    return null;
  }
  report({ stage: 'fetching', progress: 100, bytesLoaded: stored.size, bytesTotal: total ?? stored.size });
  // The stored file is read from disk when used; only its name and type are the import's.
  return { file: new File([stored], name, { type: mime }), mediaId };
}

/** Refuses, with the upload notification's texts, a file the page's storage cannot take. */
async function ensureStorageFor(editor: EditorCore, name: string, size: number): Promise<void> {
  const capacity = await storageService.canStoreFile({ size });
  if (capacity.canStore) return;
  const need = formatStorageBytes({ bytes: size });
  const description =
    capacity.availableBytes === null
      ? `File size is ${need}.`
      : `File size is ${need}, but only ${formatStorageBytes({ bytes: capacity.availableBytes })} is safely available in browser storage.`;
  editor.services.toast.error(`Not enough browser storage for ${name}`, { description });
  throw new ZentuAiImportError(`Not enough browser storage for ${name}. ${description}`, 'quota_exceeded');
}

/**
 * Stores a file of an authorized folder that the shell hands the page by reference: the storage
 * process copies it from disk into the project's media storage under the id its asset will get,
 * and no byte of it passes through the page. Null when that road is not open (the caller streams
 * the file through the shell's local-media address instead).
 */
async function pickThroughShell(args: { editor: EditorCore; projectId: string; item: ZentuAiMediaInput; report: Report }): Promise<StoredImport | null> {
  const { editor, projectId, item, report } = args;
  const storage = editor.services.storage;
  if (!storage.storeMediaFile) return null;
  const picked = await openLocalMediaFile(item.tauriPath!);
  if (!picked) return null;
  const name = item.name || picked.name;
  const mime = presentString(item.mimeType) ?? presentString(picked.mimeType === 'application/octet-stream' ? undefined : picked.mimeType) ?? guessMimeType(name) ?? '';
  await ensureStorageFor(editor, name, picked.size);
  const mediaId = generateUUID();
  const stored = await storage.storeMediaFile({ projectId, id: mediaId, file: picked.file });
  if (!stored) return null;
  report({ stage: 'fetching', progress: 100, bytesLoaded: stored.size, bytesTotal: stored.size });
  return { file: new File([stored], name, { type: mime }), mediaId };
}

async function readChunk(core: ShellCore, path: string, offset: number, length: number) {
  let payload: unknown;
  try {
    payload = await core.invoke('read_media_file_base64', { path, offset, length });
  } catch (error) {
    // The shell rejects with the command's plain error text.
    throw error instanceof Error ? error : new Error(errorMessage(error));
  }
  if (!isRecord(payload) || typeof payload.base64 !== 'string') throw new Error(`Could not read base64 payload for ${path}`);
  return payload;
}

/**
 * Reads a file through the shell in bounded chunks, a few at a time. Each chunk becomes a Blob of
 * its own at once, so the page holds only the chunks in flight as text and bytes; the File is
 * assembled from the chunk Blobs in order. A shell that answers with the whole file (no `offset`
 * in its reply) is taken as is.
 */
async function readThroughShell(item: ZentuAiMediaInput, report: Report, chunkBytes = SHELL_READ_CHUNK_BYTES): Promise<File> {
  const core = getShellCore();
  if (!core) throw new ZentuAiImportError(DESKTOP_BRIDGE_NOT_AVAILABLE, 'desktop_bridge_not_available');
  const path = item.tauriPath!;
  const first = await readChunk(core, path, 0, chunkBytes);
  const firstBytes = decodeBase64(first.base64 as string);
  const ranged = typeof first.offset === 'number';
  const size = typeof first.size === 'number' ? first.size : firstBytes.byteLength;
  const parts: Blob[] = [new Blob([firstBytes as BlobPart])];
  let loaded = firstBytes.byteLength;
  const progress = () =>
    report({ stage: 'fetching', progress: size > 0 ? Math.min(100, Math.round((loaded / size) * 100)) : 100, bytesLoaded: loaded, bytesTotal: size });
  progress();
  if (ranged && firstBytes.byteLength > 0 && loaded < size) {
    const offsets: number[] = [];
    for (let offset = loaded; offset < size; offset += chunkBytes) offsets.push(offset);
    let next = 0;
    let failed = false;
    const worker = async () => {
      while (!failed && next < offsets.length) {
        const index = next++;
        const payload = await readChunk(core, path, offsets[index], chunkBytes).catch((error: unknown) => {
          failed = true; // the other workers stop asking for more
          throw error;
        });
        const bytes = decodeBase64(payload.base64 as string);
        // A file that shrank while it was read ends where its bytes end.
        parts[index + 1] = new Blob([bytes as BlobPart]);
        loaded += bytes.byteLength;
        progress();
      }
    };
    await Promise.all(Array.from({ length: Math.min(SHELL_READS_IN_FLIGHT, offsets.length) }, worker));
  }
  const nameForGuess = item.name ? item.name : path;
  const mime =
    presentString(item.mimeType) ?? presentString(first.mimeType) ?? presentString(first.mime_type) ?? guessMimeType(nameForGuess) ?? '';
  report({ stage: 'fetching', progress: 100, bytesLoaded: loaded, bytesTotal: size });
  const fileName = item.name || (typeof first.name === 'string' ? first.name : '');
  return new File(parts, fileName, { type: mime });
}

async function obtainFile(item: ZentuAiMediaInput, signal: AbortSignal | undefined, report: Report, chunkBytes?: number): Promise<File> {
  const source = sourceTypeOf(item);
  const name = item.name ?? '';
  switch (source) {
    case 'file': {
      const file = item.file!;
      report({ stage: 'fetching', progress: 100, bytesLoaded: file.size, bytesTotal: file.size });
      return file;
    }
    case 'blob': {
      const blob = item.blob!;
      const type = presentString(item.mimeType) ?? presentString(blob.type) ?? guessMimeType(name) ?? '';
      report({ stage: 'fetching', progress: 100, bytesLoaded: blob.size, bytesTotal: blob.size });
      return new File([blob], name, { type });
    }
    case 'base64': {
      let text = String(item.base64);
      let mime = presentString(item.mimeType) ?? guessMimeType(name);
      const match = /^data:([^;,]*)(;[^,]*)?,/i.exec(text);
      if (match) {
        text = text.slice(match[0].length);
        mime = mime ?? (presentString(match[1]) || undefined);
      }
      const bytes = decodeBase64(text);
      report({ stage: 'fetching', progress: 100, bytesLoaded: bytes.byteLength, bytesTotal: bytes.byteLength });
      return new File([bytes as BlobPart], name, { type: mime ?? 'application/octet-stream' });
    }
    case 'localPath':
      return fetchAsFile({
        address: `/api/ai-editing/local-media?path=${encodeURIComponent(item.localPath!)}`,
        name,
        mimeType: presentString(item.mimeType),
        token: presentString(item.localMediaToken),
        signal,
        report,
      });
    case 'tauriPath':
      return readThroughShell(item, report, chunkBytes);
    case 'url':
      return fetchAsFile({
        address: item.url!,
        name,
        mimeType: presentString(item.mimeType) ?? guessMimeType(name),
        token: presentString(item.localMediaToken),
        signal,
        report,
      });
    default:
      throw new ZentuAiImportError(
        `Media item ${name} must provide file, blob, base64, url, localPath, or tauriPath.`,
        'missing_media_source',
      );
  }
}

const TAURI_READ_WORDS = ['path', 'file', 'could not access', 'authorized', 'base64', 'read'];
const UNAUTHORIZED_WORDS = ['outside the authorized media folders', 'unauthorized', '未授权'];

export function classifyImportFailure(item: ZentuAiMediaInput, error: unknown): { reason: string; code: ZentuAiImportErrorCode } {
  const raw = error instanceof Error ? error.message : 'Import failed.';
  const lowerRaw = raw.toLowerCase();
  const isImportError = error instanceof ZentuAiImportError;
  let stage: string;
  if (isImportError) stage = 'processing';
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

function isQuotaFailure(error: unknown): boolean {
  return isStorageQuotaExceededError({ error }) || (isRecord(error) && error.name === 'QuotaExceededError');
}

function storageReason(item: ZentuAiMediaInput, text: string): string {
  const source = [item.tauriPath, item.localPath, item.url, item.name].find((v) => typeof v === 'string' && v !== '') ?? '';
  return [text || 'Import failed.', `sourceType=${sourceTypeOf(item) ?? 'none'}`, 'stage=storage', `source=${source}`].join(' ');
}

function withTimeout<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  return withTimeLimit(work, ms, () => new ZentuAiImportError(message, 'processing_timeout'));
}

export interface ImportMediaDeps {
  processMedia?: ZentuAiMediaProcessor;
  processingTimeoutMs?: number;
  /** Bytes per shell read of a path import (tests use small chunks). */
  shellReadChunkBytes?: number;
  /** False: path imports read through the shell command even where the streamed road exists. */
  streamPathImports?: boolean;
}

/**
 * Normalises the two call forms: a record with `media` (and `options`), or the list itself. Absent
 * arguments or `media` import nothing; anything else that is not a list is refused before any change.
 */
export function readImportArgs(args: unknown): { items: ZentuAiMediaInput[]; options: ZentuAiImportMediaOptions } {
  if (Array.isArray(args)) return { items: args as ZentuAiMediaInput[], options: {} };
  if (isRecord(args)) {
    const media = args.media;
    if (media !== undefined && media !== null && !Array.isArray(media)) {
      throw new ZentuAiInputError(`importMedia media must be a list of media items (got ${shown(media)})`);
    }
    const items = Array.isArray(media) ? (media as ZentuAiMediaInput[]) : [];
    const options = isRecord(args.options) ? (args.options as ZentuAiImportMediaOptions) : {};
    return { items, options };
  }
  if (args !== undefined && args !== null) {
    throw new ZentuAiInputError(`importMedia takes an object with a media list, or the list itself (got ${shown(args)})`);
  }
  return { items: [], options: {} };
}

export async function importMedia(editor: EditorCore, args: unknown, deps: ImportMediaDeps = {}): Promise<ZentuAiImportMediaResult> {
  const project = editor.project.getActive();
  const projectId = project.metadata.id;
  const { items, options } = readImportArgs(args);
  // The media readers (the container library among them) load with the first import, not with the bridge.
  const processMedia = deps.processMedia ?? (await import('./media-processor')).defaultMediaProcessor;
  const timeoutMs = deps.processingTimeoutMs ?? PROCESSING_TIMEOUT_MS;
  const signal = options.signal;
  const idMap: Record<string, string> = {};
  const imported: ZentuAiImportedItem[] = [];
  const failed: ZentuAiImportFailure[] = [];
  const built: Array<{ item: ZentuAiMediaInput; command: AddMediaAssetCommand }> = [];

  for (let index = 0; index < items.length; index += 1) {
    const item = isRecord(items[index]) ? items[index] : ({ name: '' } as ZentuAiMediaInput);
    const name = typeof item.name === 'string' ? item.name : '';
    const tempId = presentString(item.id);
    const report: Report = (update) => {
      try {
        options.onProgress?.({ itemId: item.id, name, index, total: items.length, ...update });
      } catch (error) {
        console.error('[zentu-ai] import progress listener failed:', error);
      }
    };
    if (signal?.aborted) {
      failed.push({ tempId, name, reason: 'Import aborted.', code: 'aborted' });
      continue;
    }
    report({ stage: 'fetching', progress: 0 });
    let stored: StoredImport | null = null;
    try {
      const timing = { asset: name };
      stored = await timeWork(
        'import:store',
        async () =>
          sourceTypeOf(item) === 'tauriPath' && deps.streamPathImports !== false
            ? ((await pickThroughShell({ editor, projectId, item, report })) ?? (await streamThroughShell({ editor, projectId, item, signal, report })))
            : null,
        timing,
      );
      const file = stored?.file ?? (await timeWork('import:read', () => obtainFile(item, signal, report, deps.shellReadChunkBytes), timing));
      if (signal?.aborted) throw abortError();
      const label = name || file.name;
      const processed = await timeWork(
        'import:process',
        () =>
          withTimeout(
            processMedia({ file, editor, stored: stored !== null, onProgress: (progress) => report({ stage: 'processing', progress }) }),
            timeoutMs,
            `Processing ${label} timed out after ${Math.round(timeoutMs / 1000)} seconds.`,
          ),
        timing,
      );
      if (!processed) {
        const type = file.type || item.mimeType || 'unknown';
        const text = [
          'Media was read but ZenTu could not process it into an asset.',
          `name=${file.name || name}`,
          `type=${type}`,
          `size=${file.size}`,
          `source=${sourceTypeOf(item)}`,
          NOT_PROCESSED_HINT,
        ].join(' ');
        const code: ZentuAiImportErrorCode = !/^(image|video|audio)\//.test(file.type)
          ? 'unsupported_media'
          : file.type.startsWith('video/')
            ? 'unsupported_codec'
            : 'import_failed';
        throw new ZentuAiImportError(text, code);
      }
      const source = sourceRecordOf(item);
      const asset = { ...processed, source } as Omit<MediaAsset, 'id'>;
      const command = new AddMediaAssetCommand({ projectId, asset, assetId: stored?.mediaId });
      stored = null; // the command's save claims the stored bytes
      const mediaId = command.getAssetId();
      built.push({ item, command });
      if (tempId !== undefined) idMap[tempId] = mediaId;
      const a = processed as ZentuAiAsset;
      imported.push({
        tempId,
        mediaId,
        name: a.name ?? name,
        type: a.type,
        durationSeconds: a.duration,
        width: a.width,
        height: a.height,
        hasAudio: a.hasAudio,
        sizeBytes: a.file?.size ?? file.size,
        sourceType: sourceTypeOf(item) ?? 'file',
        source,
      });
      report({ stage: 'registered', progress: 100, mediaId });
    } catch (error) {
      if (stored) {
        const { mediaId } = stored;
        void editor.services.storage.discardMediaStream?.({ projectId, id: mediaId }).catch((cause: unknown) => {
          console.error('[zentu-ai] could not delete the bytes of a failed import:', cause);
        });
      }
      const { reason, code } = classifyImportFailure(item, error);
      failed.push({ tempId, name, reason, code });
      report({ stage: 'failed', progress: 100, error: reason });
    }
  }

  if (built.length > 0) {
    editor.command.execute({ command: new BatchCommand(built.map((b) => b.command)) });
    const outcomes = await timeWork('import:save', async () => {
      try {
        await editor.save.flush();
      } catch (error) {
        console.error('[zentu-ai] project save after import failed:', error);
      }
      return Promise.all(built.map((b) => b.command.savePromise));
    });
    outcomes.forEach((outcome, i) => {
      if (outcome.ok) return;
      const { item } = built[i];
      const tempId = presentString(item.id);
      failed.push({
        tempId,
        name: item.name ?? '',
        reason: storageReason(item, errorMessage(outcome.error)),
        code: isQuotaFailure(outcome.error) ? 'quota_exceeded' : 'import_failed',
      });
      if (tempId !== undefined) delete idMap[tempId];
    });
    const present = new Set(editor.media.getAssets().map((a) => a.id));
    for (const { item, command } of built) {
      if (present.has(command.getAssetId())) continue;
      const tempId = presentString(item.id);
      const name = item.name ?? '';
      if (failed.some((f) => f.tempId === tempId && f.name === name)) continue;
      failed.push({
        tempId,
        name,
        reason: storageReason(item, 'Media was processed but could not be persisted in browser storage.'),
        code: 'import_failed',
      });
      if (tempId !== undefined) delete idMap[tempId];
    }
  }

  const present = new Set(editor.media.getAssets().map((a) => a.id));
  const createdIds = new Set(built.map((b) => b.command.getAssetId()));
  const externalIds = new Map(Object.entries(idMap).map(([tempId, mediaId]) => [mediaId, tempId]));
  const assets = (editor.media.getAssets() as ReadonlyArray<ZentuAiAsset>)
    .filter((a) => createdIds.has(a.id))
    .map((a) => ({
      id: a.id,
      ...(externalIds.has(a.id) ? { externalId: externalIds.get(a.id) } : {}),
      name: a.name ?? '',
      type: a.type,
      durationSeconds: a.duration,
      width: a.width,
      height: a.height,
      hasAudio: a.hasAudio,
      sizeBytes: a.file?.size ?? 0,
      sourceType: 'file' as const,
      source: a.source,
    }));
  return { assets, idMap, imported: imported.filter((i) => present.has(i.mediaId)), failed };
}
