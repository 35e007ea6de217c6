// An agent's import between its read and its answer: every medium read is stored whole in the
// project's media storage (bytes and record, read back and checked) before any of it is added to
// the open project, so nothing is acknowledged that is not stored. From there it is added (one undo
// step), let go (a refused or failed call: what was stored is deleted again), or kept stored in its
// project when that project was left under the call.
import { AddMediaAssetCommand } from '@/editor/commands/media/media-commands';
import { applyCommand, BatchCommand } from '@/editor/commands/command';
import type { EditorCore } from '@/editor/core/editor-core';
import type { MediaAsset } from '@/model/timeline/types';
import type {
  ZentuAiAsset,
  ZentuAiImportFailure,
  ZentuAiImportMediaResult,
  ZentuAiImportedItem,
  ZentuAiMediaInput,
} from './types';

/** One item read: a medium stored for this call (with the command that adds it), or one the project had already. */
export interface ReadItem {
  item: ZentuAiMediaInput;
  asset: MediaAsset;
  /** Absent for a medium the project held already (found by its source identity). */
  command?: AddMediaAssetCommand;
}

/** A medium this call stored in its project: its id and name. */
export interface StoredMedium {
  id: string;
  name: string;
}

/**
 * An import whose items are read, processed and stored, but not yet in the open project. It is
 * either added (then answered with `result`) or let go (`discard`), so that a call that checks what
 * it imports before changing anything leaves nothing behind when it refuses.
 */
export interface PendingImport {
  /** The project the media are stored in. */
  readonly projectId: string;
  /** The medium each read item is to be, under its media id: stored by this call, or the project's own. */
  readonly assets: ReadonlyArray<MediaAsset>;
  /** Temporary id to media id, for the read items that had an id. */
  readonly idMap: Readonly<Record<string, string>>;
  /** The items that could not be read or processed. */
  readonly failed: ReadonlyArray<ZentuAiImportFailure>;
  /** The media this call stored (not those the project held already). */
  readonly stored: ReadonlyArray<StoredMedium>;
  /** Adds the stored media to the project as one undo step. Synchronous, so it can run with a planned change in one turn. */
  add(): void;
  /** The import's answer: the media added (or found) and what failed. */
  result(): ZentuAiImportMediaResult;
  /** Lets the media go: deletes what this call stored. After `add`, only once the add was taken back. */
  discard(): Promise<void>;
  /** The project was left under the call: what it stored stays stored there, as that project's media. */
  keep(): void;
}

export function pendingImport(
  editor: EditorCore,
  projectId: string,
  read: ReadItem[],
  { idMap, imported, failed, undoable }: { idMap: Record<string, string>; imported: ZentuAiImportedItem[]; failed: ZentuAiImportFailure[]; undoable: boolean },
): PendingImport {
  let added = false;
  const created = () => read.filter((r) => r.command !== undefined);
  return {
    projectId,
    assets: read.map((r) => r.asset),
    idMap,
    failed,
    stored: created().map((r) => ({ id: r.asset.id, name: r.asset.name ?? '' })),
    add() {
      if (added) return;
      added = true;
      const commands = created().map((r) => r.command!);
      if (commands.length === 0) return;
      const batch = new BatchCommand(commands);
      if (undoable) editor.command.execute({ command: batch });
      else applyCommand(editor, batch);
    },
    result: () => importResult(editor, read, { idMap, imported, failed }),
    async discard() {
      await discardStored(editor, projectId, created());
      read.length = 0;
    },
    keep() {
      for (const { asset } of created()) editor.services.storage.keepStagedMedia?.({ projectId, id: asset.id });
      read.length = 0;
    },
  };
}

/**
 * Deletes the bytes and records stored for media that are not kept, and lets their object URLs go.
 * The storage tries each removal a few times and notes what stays, which goes at the next start
 * (`EditorStorage.discardStagedMedia`); a failure here is only logged, as the call's answer stands.
 */
export async function discardStored(editor: EditorCore, projectId: string, items: ReadonlyArray<{ asset: MediaAsset }>): Promise<void> {
  const storage = editor.services.storage;
  for (const { asset } of items) {
    if (asset.url) editor.services.media.revokeObjectUrl(asset.url);
    if (asset.thumbnailUrl?.startsWith('blob:')) editor.services.media.revokeObjectUrl(asset.thumbnailUrl);
    const removal = storage.discardStagedMedia
      ? storage.discardStagedMedia({ projectId, id: asset.id })
      : storage.deleteMediaAsset({ projectId, id: asset.id });
    await Promise.resolve(removal).catch((cause: unknown) => {
      console.error('[zentu-ai] could not delete the stored copy of a medium that was not kept:', cause);
    });
  }
}

/** The answer of an added import: the call's media as the project now holds them, and what failed. */
function importResult(
  editor: EditorCore,
  read: ReadonlyArray<ReadItem>,
  { idMap, imported, failed }: { idMap: Record<string, string>; imported: ZentuAiImportedItem[]; failed: ZentuAiImportFailure[] },
): ZentuAiImportMediaResult {
  const present = new Set(editor.media.getAssets().map((a) => a.id));
  const mine = new Set(read.map((r) => r.asset.id));
  const externalIds = new Map(Object.entries(idMap).map(([tempId, mediaId]) => [mediaId, tempId]));
  const assets = (editor.media.getAssets() as ReadonlyArray<ZentuAiAsset>)
    .filter((a) => mine.has(a.id))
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
