/**
 * The agent's media import: reads each item, processes it into an asset and stores it whole, then
 * adds them all as one undo step (or lets them go, for a caller whose later check refuses),
 * reporting what failed and why. A failure to store refuses the call and leaves nothing behind.
 */
import { timeWork } from '@/base/diagnostics/work-timing';
import { AddMediaAssetCommand } from '@/editor/commands/media/media-commands';
import type { EditorCore } from '@/editor/core/editor-core';
import { withTimeLimit } from '@/base/utils/time-limit';
import { ensureRoom, InsufficientStorageError, insufficientStorageText } from '@/editor/storage/room';
import { isStorageFailure, storageFailureToast, storageWriteFailure } from '@/editor/storage/storage-failure';
import type { MediaAsset } from '@/model/timeline/types';
import { ZentuAiInputError, isRecord, presentString, shown } from './input';
import { ZentuAiImportError, abortError, classifyImportFailure } from './import-failure';
import { AgentCall } from './agent-call';
import { discardStored, pendingImport, type PendingImport, type ReadItem } from './import-pending';
import { obtainFile } from './import-read';
import { isMissingFile, lookAtPaths, pickThroughShell, streamThroughShell, type StoredImport } from './import-shell';
import { sourceRecordOf, sourceTypeOf, type ImportReport as Report } from './import-source';
import { twinByContent, twinByPath, twinCandidates } from './import-twin';
import type { ZentuAiMediaProcessor } from './media-processor';
import type {
  ZentuAiAsset,
  ZentuAiImportErrorCode,
  ZentuAiImportFailure,
  ZentuAiImportMediaOptions,
  ZentuAiImportMediaResult,
  ZentuAiImportedItem,
  ZentuAiMediaInput,
} from './types';

export type { PendingImport } from './import-pending';
export { DESKTOP_BRIDGE_NOT_AVAILABLE, ZentuAiImportError, classifyImportFailure } from './import-failure';
export { LOCAL_MEDIA_RANGE_BYTES, SHELL_READ_CHUNK_BYTES, SHELL_READS_IN_FLIGHT } from './import-shell';
export { guessMimeType, sourceRecordOf, sourceTypeOf } from './import-source';

export const PROCESSING_TIMEOUT_MS = 45_000;
const NOT_PROCESSED_HINT = 'Check browser decode support, storage quota, or use a H.264/video proxy for problematic media.';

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
  /** Each item's asset gets the item's `id` (media a record lists already under that id). */
  keepIds?: boolean;
  /** False: the assets are added outside the undo history (media that belong to the project as it opens). */
  undoable?: boolean;
  /**
   * True: an item whose path names no file is left out as the item's failure (file_not_found), and
   * the others are imported. Otherwise such an item refuses the whole call before anything is read.
   */
  leaveOutMissingFiles?: boolean;
  /** Aborted once the agent's caller stopped waiting (its call's signal): the reads stop, and what was stored is let go. */
  signal?: AbortSignal;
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

/**
 * Reads, processes and stores every item, one after the other; nothing is added to the project. An
 * item the project holds already (by its source identity, a path only while its file is unchanged)
 * is not read again. A path that names no file refuses the whole call before anything is read
 * (`file_not_found`; see `leaveOutMissingFiles`). A failure to store (too little room, a full or
 * read-only disk) refuses the whole call: what was stored for it is deleted again and the failure,
 * with its code, is thrown; other failures are the item's own.
 */
export async function readImport(editor: EditorCore, args: unknown, deps: ImportMediaDeps = {}): Promise<PendingImport> {
  const project = editor.project.getActive();
  const projectId = project.metadata.id;
  const { items, options } = readImportArgs(args);
  // The media readers (the container library among them) load with the first import, not with the bridge.
  const processMedia = deps.processMedia ?? (await import('./media-processor')).defaultMediaProcessor;
  const timeoutMs = deps.processingTimeoutMs ?? PROCESSING_TIMEOUT_MS;
  const signal = options.signal ?? deps.signal;
  const storage = editor.services.storage;
  const stage = storage.stageMediaAsset?.bind(storage) ?? storage.saveMediaAsset.bind(storage);
  // Media kept under their recorded ids are never taken for another medium.
  const twins = deps.keepIds ? [] : twinCandidates(editor, projectId);
  // What each path holds now decides, before anything is read, whether its medium is the project's already.
  const looks = await lookAtPaths(items, { leaveOut: deps.leaveOutMissingFiles === true });
  const idMap: Record<string, string> = {};
  const imported: ZentuAiImportedItem[] = [];
  const failed: ZentuAiImportFailure[] = [];
  const read: ReadItem[] = [];

  for (let index = 0; index < items.length; index += 1) {
    const item = isRecord(items[index]) ? items[index] : ({ name: '' } as ZentuAiMediaInput);
    const name = typeof item.name === 'string' ? item.name : '';
    const tempId = presentString(item.id);
    const assetId = deps.keepIds ? tempId : undefined;
    const report: Report = (update) => {
      try {
        options.onProgress?.({ itemId: item.id, name, index, total: items.length, ...update });
      } catch (error) {
        console.error('[zentu-ai] import progress listener failed:', error);
      }
    };
    const note = (asset: MediaAsset, file: File | undefined) => {
      if (tempId !== undefined) idMap[tempId] = asset.id;
      imported.push(importedItem(item, name, asset, file));
      report({ stage: 'registered', progress: 100, mediaId: asset.id });
    };
    if (signal?.aborted) {
      failed.push({ tempId, name, reason: 'Import aborted.', code: 'aborted' });
      continue;
    }
    report({ stage: 'fetching', progress: 0 });
    const look = looks.get(index);
    const facts = look && 'facts' in look ? look.facts : null;
    const pathTwin = twinByPath(twins, item, facts);
    if (pathTwin) {
      read.push({ item, asset: pathTwin });
      note(pathTwin, pathTwin.file);
      continue;
    }
    let stored: StoredImport | null = null;
    try {
      if (look && 'missing' in look) throw look.missing;
      const timing = { asset: name };
      stored = await timeWork(
        'import:store',
        async () =>
          sourceTypeOf(item) === 'tauriPath' && deps.streamPathImports !== false
            ? ((await pickThroughShell({ editor, projectId, item, report, mediaId: assetId })) ??
              (await streamThroughShell({ editor, projectId, item, signal, report, mediaId: assetId })))
            : null,
        timing,
      );
      const file = stored?.file ?? (await timeWork('import:read', () => obtainFile(item, signal, report, deps.shellReadChunkBytes), timing));
      if (signal?.aborted) throw abortError();
      const label = name || file.name;
      if (!stored) {
        const twin = await twinByContent(twins, item, file);
        if (twin) {
          read.push({ item, asset: twin });
          note(twin, twin.file);
          continue;
        }
        await ensureRoom({ requiredBytes: file.size, what: `素材「${label}」` });
      }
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
      if (!processed) throw notProcessed(item, name, file);
      // The file's facts as found before it was read: a file written again meanwhile never matches them later.
      const source = sourceRecordOf(item, facts);
      const command = new AddMediaAssetCommand({ projectId, asset: { ...processed, source } as Omit<MediaAsset, 'id'>, assetId: stored?.mediaId ?? assetId });
      const asset = { ...processed, source, id: command.getAssetId() } as MediaAsset;
      await timeWork('import:save', () => stage({ projectId, asset }).catch((cause: unknown) => Promise.reject(storageWriteFailure(cause))), timing);
      read.push({ item, asset, command });
      stored = null; // the read item holds the stored bytes now
      note(asset, processed.file ?? file);
    } catch (error) {
      if (stored) await discardStored(editor, projectId, [{ asset: { id: stored.mediaId } as MediaAsset }]);
      if (refusesCall(error)) {
        await discardStored(editor, projectId, read.filter((r) => r.command));
        tellPerson(editor, error);
        throw error;
      }
      // A file gone between the look and its read refuses the call as one gone before.
      if (isMissingFile(error) && deps.leaveOutMissingFiles !== true) {
        await discardStored(editor, projectId, read.filter((r) => r.command));
        throw error;
      }
      const { reason, code } = classifyImportFailure(item, error);
      failed.push({ tempId, name, reason, code });
      report({ stage: 'failed', progress: 100, error: reason });
    }
  }
  return pendingImport(editor, projectId, read, { idMap, imported, failed, undoable: deps.undoable !== false });
}

/** The person is told why an agent's media were not taken in: the room they need, or what the disk did. */
function tellPerson(editor: EditorCore, error: unknown): void {
  if (error instanceof InsufficientStorageError) {
    editor.services.toast.error(insufficientStorageText(error.requiredBytes, error.availableBytes));
    return;
  }
  const { title, description } = storageFailureToast(error);
  editor.services.toast.error(title, description !== undefined ? { description } : undefined);
}

/** A failure to store refuses the whole call; what the item alone could not be (read, decoded) is its own. */
function refusesCall(error: unknown): boolean {
  return error instanceof InsufficientStorageError || isStorageFailure(error);
}

function notProcessed(item: ZentuAiMediaInput, name: string, file: File): ZentuAiImportError {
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
  return new ZentuAiImportError(text, code);
}

function importedItem(item: ZentuAiMediaInput, name: string, asset: MediaAsset, file: File | undefined): ZentuAiImportedItem {
  const a = asset as ZentuAiAsset;
  return {
    tempId: presentString(item.id),
    mediaId: a.id,
    name: a.name ?? name,
    type: a.type,
    durationSeconds: a.duration,
    width: a.width,
    height: a.height,
    hasAudio: a.hasAudio,
    sizeBytes: a.file?.size ?? file?.size ?? 0,
    sourceType: sourceTypeOf(item) ?? 'file',
    source: a.source ?? sourceRecordOf(item),
  };
}

/**
 * Reads, stores and adds the items: the import as agents call it. Answers once the project's record
 * holds them (the one commit, call-store.ts); a failure to store takes them back out and deletes
 * what was stored, and a call its caller gave up stops reading and lands nothing.
 */
export async function importMedia(
  editor: EditorCore,
  args: unknown,
  deps: ImportMediaDeps = {},
  call: AgentCall = AgentCall.arriving(editor, 'importMedia', args),
): Promise<ZentuAiImportMediaResult> {
  const pending = await readImport(editor, args, { ...deps, signal: deps.signal ?? call.signal ?? undefined });
  await call.commitWhole('the media it imported', () => pending.add(), { pending });
  return pending.result();
}
