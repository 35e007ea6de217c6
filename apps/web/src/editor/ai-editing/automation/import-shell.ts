/**
 * Reads a file of an authorized folder by path through the desktop shell: stored by reference,
 * streamed from the shell's local-media address into the project's storage, or read in chunks by
 * command.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { getShellCore } from '@/editor/services/cloud/app-api';
import { ensureRoom } from '@/editor/storage/room';
import { generateUUID } from '@/base/utils/uuid';
import { errorMessage, isRecord, presentString } from './input';
import { DESKTOP_BRIDGE_NOT_AVAILABLE, FILE_NOT_FOUND_CODE, ZentuAiImportError, missingFileError } from './import-failure';
import { decodeBase64, guessMimeType, type ImportReport as Report } from './import-source';
import { openLocalMediaFile } from './local-media-file';
import { sourceTypeOf } from './import-source';
import type { ZentuAiMediaInput, ZentuAiSourceFacts } from './types';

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
    throw missingFileError(path, text) ?? new Error(text || `Could not read ${path}: ${response.status}`);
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
export interface StoredImport {
  file: File;
  mediaId: string;
}

/**
 * Streams a file of an authorized folder from the shell's local-media address straight into the
 * project's media storage, under the id its asset will get; the page never holds more than the
 * batches in flight. Probing then reads the stored file from disk, only as far as the demuxer
 * needs. Null when the shell or the storage cannot stream (the caller reads through the command).
 */
export async function streamThroughShell(args: {
  editor: EditorCore;
  projectId: string;
  item: ZentuAiMediaInput;
  signal?: AbortSignal;
  report: Report;
  /** The id the asset is to get (a new one when absent). */
  mediaId?: string;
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
      await ensureStorageFor(name, size);
    } catch (error) {
      await body.cancel().catch(() => {});
      throw error;
    }
  }
  const total = Number.isFinite(size) ? size : undefined;
  const mediaId = args.mediaId ?? generateUUID();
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

/**
 * Refuses a file the page's storage cannot take (the quota, and the free space of the profile's
 * disk) before a byte of it is stored, with `insufficient_storage`.
 */
async function ensureStorageFor(name: string, size: number): Promise<void> {
  await ensureRoom({ requiredBytes: size, what: `素材「${name}」` });
}

/**
 * Stores a file of an authorized folder that the shell hands the page by reference: the storage
 * process copies it from disk into the project's media storage under the id its asset will get,
 * and no byte of it passes through the page. Null when that road is not open (the caller streams
 * the file through the shell's local-media address instead).
 */
export async function pickThroughShell(args: {
  editor: EditorCore;
  projectId: string;
  item: ZentuAiMediaInput;
  report: Report;
  mediaId?: string;
}): Promise<StoredImport | null> {
  const { editor, projectId, item, report } = args;
  const storage = editor.services.storage;
  if (!storage.storeMediaFile) return null;
  const picked = await openLocalMediaFile(item.tauriPath!);
  if (!picked) return null;
  const name = item.name || picked.name;
  const mime = presentString(item.mimeType) ?? presentString(picked.mimeType === 'application/octet-stream' ? undefined : picked.mimeType) ?? guessMimeType(name) ?? '';
  await ensureStorageFor(name, picked.size);
  const mediaId = args.mediaId ?? generateUUID();
  const stored = await storage.storeMediaFile({ projectId, id: mediaId, file: picked.file });
  if (!stored) return null;
  report({ stage: 'fetching', progress: 100, bytesLoaded: stored.size, bytesTotal: stored.size });
  return { file: new File([stored], name, { type: mime }), mediaId };
}

/**
 * The file at `path` as the shell finds it now, before any of it is read: its size and modification
 * time (a read of no bytes, with the read's checks and refusals), or null when the shell does not
 * tell them. A path that names no file is refused `file_not_found`; the shell's other refusals
 * (outside the authorized folders, not a file) are thrown with its words.
 */
export async function lookThroughShell(path: string): Promise<ZentuAiSourceFacts | null> {
  const core = getShellCore();
  if (!core) throw new ZentuAiImportError(DESKTOP_BRIDGE_NOT_AVAILABLE, 'desktop_bridge_not_available');
  return lookAtFile((cmd, args) => core.invoke(cmd, args as Record<string, unknown> | undefined), path);
}

/** `lookThroughShell` through the shell's command function `invoke` (the engine's fallback bridge has its own). */
export async function lookAtFile(invoke: (cmd: string, args?: unknown) => Promise<unknown>, path: string): Promise<ZentuAiSourceFacts | null> {
  let payload: unknown;
  try {
    payload = await invoke('read_media_file_base64', { path, offset: 0, length: 0 });
  } catch (error) {
    throw missingFileError(path, errorMessage(error)) ?? (error instanceof Error ? error : new Error(errorMessage(error)));
  }
  if (!isRecord(payload)) return null;
  const { size, modified_ms: modifiedMs } = payload;
  if (typeof size !== 'number' || typeof modifiedMs !== 'number' || !Number.isFinite(size) || !Number.isFinite(modifiedMs)) return null;
  return { size, modifiedMs };
}

/** Looks at files kept in flight at once: a folder's 500 media are looked at a few at a time. */
export const LOOKS_IN_FLIGHT = 8;

/** What the shell found at an item's path before anything was read: the file's facts (null: not told), or that no file is there. */
export type PathLook = { facts: ZentuAiSourceFacts | null } | { missing: ZentuAiImportError };

export const isMissingFile = (error: unknown): error is ZentuAiImportError => error instanceof ZentuAiImportError && error.code === FILE_NOT_FOUND_CODE;

/**
 * Looks, with `look`, at the file of every item read by path (`tauriPath`), by the item's index,
 * all before any is read. A path that names no file refuses the whole call with `file_not_found`
 * naming it, unless `leaveOut` (then it is the item's). A look refused otherwise tells nothing: the
 * read that follows meets the same refusal and answers it as the item's own.
 */
export async function lookAtPaths(
  items: ReadonlyArray<unknown>,
  { leaveOut = false, look = lookThroughShell }: { leaveOut?: boolean; look?: (path: string) => Promise<ZentuAiSourceFacts | null> } = {},
): Promise<Map<number, PathLook>> {
  const looks = new Map<number, PathLook>();
  const indices = items.flatMap((item, index) =>
    isRecord(item) && sourceTypeOf(item as unknown as ZentuAiMediaInput) === 'tauriPath' ? [index] : [],
  );
  let next = 0;
  const lane = async () => {
    while (next < indices.length) {
      const index = indices[next++];
      try {
        looks.set(index, { facts: await look(String((items[index] as ZentuAiMediaInput).tauriPath)) });
      } catch (error) {
        looks.set(index, isMissingFile(error) ? { missing: error } : { facts: null });
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(LOOKS_IN_FLIGHT, indices.length) }, lane));
  const missing = [...looks.entries()].sort(([a], [b]) => a - b).flatMap(([, found]) => ('missing' in found ? [found.missing.message] : []));
  if (missing.length > 0 && !leaveOut) throw new ZentuAiImportError(missing.join('; '), FILE_NOT_FOUND_CODE);
  return looks;
}

async function readChunk(core: ShellCore, path: string, offset: number, length: number) {
  let payload: unknown;
  try {
    payload = await core.invoke('read_media_file_base64', { path, offset, length });
  } catch (error) {
    // The shell rejects with the command's plain error text.
    throw missingFileError(path, errorMessage(error)) ?? (error instanceof Error ? error : new Error(errorMessage(error)));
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
export async function readThroughShell(item: ZentuAiMediaInput, report: Report, chunkBytes = SHELL_READ_CHUNK_BYTES): Promise<File> {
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
