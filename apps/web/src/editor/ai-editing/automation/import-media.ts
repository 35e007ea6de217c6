/**
 * The agent's media import: reads each item and processes it into an asset, then adds them all as
 * one undo step (or lets them go, for a caller whose later check refuses), reporting what failed and why.
 */
import { timeWork } from '@/base/diagnostics/work-timing';
import { AddMediaAssetCommand } from '@/editor/commands/media/media-commands';
import { settleMediaSave } from '@/editor/media/unsaved-media';
import { applyCommand, BatchCommand } from '@/editor/commands/command';
import type { EditorCore } from '@/editor/core/editor-core';
import { withTimeLimit } from '@/base/utils/time-limit';
import type { MediaAsset } from '@/model/timeline/types';
import { ZentuAiInputError, errorMessage, isRecord, presentString, shown } from './input';
import { ZentuAiImportError, abortError, classifyImportFailure, isQuotaFailure, storageReason } from './import-failure';
import { obtainFile } from './import-read';
import { pickThroughShell, streamThroughShell, type StoredImport } from './import-shell';
import { sourceRecordOf, sourceTypeOf, type ImportReport as Report } from './import-source';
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
 * An import whose items are read and processed but not yet in the project: none of its assets is in
 * the project's media, and the bytes of path imports already stored are held for them. It is either
 * added (then settled) or discarded, so that a call that checks what it imports before changing
 * anything leaves nothing behind when it refuses.
 */
export interface PendingImport {
  /** The asset each read item is to become, under the media id it will get. */
  readonly assets: ReadonlyArray<MediaAsset>;
  /** Temporary id to media id, for the read items that had an id. */
  readonly idMap: Readonly<Record<string, string>>;
  /** The items that could not be read or processed. */
  readonly failed: ReadonlyArray<ZentuAiImportFailure>;
  /** Adds the read items to the project as one undo step. Synchronous, so it can run with a planned change in one task. */
  add(): void;
  /** Once added: waits until the assets are stored (failed saves are taken back out and listed) and answers the import's result. */
  settle(): Promise<ZentuAiImportMediaResult>;
  /** Instead of adding: lets the read items go and deletes the bytes already stored for them. */
  discard(): Promise<void>;
}

interface ReadItem {
  item: ZentuAiMediaInput;
  command: AddMediaAssetCommand;
  asset: MediaAsset;
  /** Its bytes were stored ahead of the asset (a path import). */
  stored: boolean;
}

/** Reads and processes every item, one after the other; nothing is added to the project. */
export async function readImport(editor: EditorCore, args: unknown, deps: ImportMediaDeps = {}): Promise<PendingImport> {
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
  const built: ReadItem[] = [];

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
            ? ((await pickThroughShell({ editor, projectId, item, report, mediaId: assetId })) ??
              (await streamThroughShell({ editor, projectId, item, signal, report, mediaId: assetId })))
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
      const command = new AddMediaAssetCommand({ projectId, asset, assetId: stored?.mediaId ?? assetId });
      const mediaId = command.getAssetId();
      built.push({ item, command, asset: { ...asset, id: mediaId } as MediaAsset, stored: stored !== null });
      stored = null; // the read item holds the stored bytes now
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

  let added = false;
  return {
    assets: built.map((b) => b.asset),
    idMap,
    failed,
    add() {
      if (added) return;
      added = true;
      if (built.length === 0) return;
      const batch = new BatchCommand(built.map((b) => b.command));
      if (deps.undoable === false) applyCommand(editor, batch);
      else editor.command.execute({ command: batch });
    },
    settle: () => settleImport(editor, built, { idMap, imported, failed }),
    async discard() {
      if (added) return;
      for (const { asset, stored } of built) {
        if (asset.url) editor.services.media.revokeObjectUrl(asset.url);
        if (asset.thumbnailUrl?.startsWith('blob:')) editor.services.media.revokeObjectUrl(asset.thumbnailUrl);
        if (!stored) continue;
        await Promise.resolve(editor.services.storage.discardMediaStream?.({ projectId, id: asset.id })).catch((cause: unknown) => {
          console.error('[zentu-ai] could not delete the bytes of a discarded import:', cause);
        });
      }
      built.length = 0;
    },
  };
}

/** After the add: the saves' outcomes folded into the result, which lists only assets still in the project. */
async function settleImport(
  editor: EditorCore,
  built: ReadonlyArray<ReadItem>,
  { idMap, imported, failed }: { idMap: Record<string, string>; imported: ZentuAiImportedItem[]; failed: ZentuAiImportFailure[] },
): Promise<ZentuAiImportMediaResult> {
  if (built.length > 0) {
    const outcomes = await timeWork('import:save', async () => {
      try {
        await editor.save.flush();
      } catch (error) {
        console.error('[zentu-ai] project save after import failed:', error);
      }
      return Promise.all(built.map((b) => settleMediaSave(editor, b.command)));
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

/**
 * Adds what was read once nothing of the person's is under way in `projectId`, the project the call
 * was made in; when another opened meanwhile the call is refused and what was read let go, so the
 * media never join another project.
 */
export async function addAtGate(editor: EditorCore, pending: PendingImport, projectId: string): Promise<void> {
  try {
    await editor.interaction.agentTurn({ projectId }, () => pending.add());
  } catch (error) {
    await pending.discard();
    throw error;
  }
}

/** Reads, adds and stores the items: the import as agents call it. */
export async function importMedia(editor: EditorCore, args: unknown, deps: ImportMediaDeps = {}): Promise<ZentuAiImportMediaResult> {
  const projectId = editor.project.getActive().metadata.id;
  const pending = await readImport(editor, args, deps);
  await addAtGate(editor, pending, projectId);
  return pending.settle();
}
