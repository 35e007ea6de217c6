/** The agent's media import: reads each item, processes it into an asset and adds them all as one undo step, reporting what failed and why. */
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

/** Deletes bytes streamed ahead for an item that no asset will claim. */
function discardStreamed(editor: EditorCore, projectId: string, id: string): void {
  void editor.services.storage.discardMediaStream?.({ projectId, id }).catch((cause: unknown) => {
    console.error('[zentu-ai] could not delete the bytes of a failed import:', cause);
  });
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
  const built: Array<{ item: ZentuAiMediaInput; command: AddMediaAssetCommand; streamed: boolean }> = [];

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
      const streamed = stored !== null;
      stored = null; // the command's save claims the stored bytes
      const mediaId = command.getAssetId();
      built.push({ item, command, streamed });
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
      if (stored) discardStreamed(editor, projectId, stored.mediaId);
      const { reason, code } = classifyImportFailure(item, error);
      failed.push({ tempId, name, reason, code });
      report({ stage: 'failed', progress: 100, error: reason });
    }
  }

  if (built.length > 0) {
    // The media join the project once nothing of the person's is under way there; never another
    // project: when another opened meanwhile, the bytes streamed ahead for them go again.
    try {
      await editor.interaction.agentTurn({ projectId });
    } catch (error) {
      for (const { command } of built.filter((b) => b.streamed)) discardStreamed(editor, projectId, command.getAssetId());
      throw error;
    }
    const batch = new BatchCommand(built.map((b) => b.command));
    if (deps.undoable === false) applyCommand(editor, batch);
    else editor.command.execute({ command: batch });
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