import { frameRatesEqual, frameRateToFloat, getHighestImportedVideoFps, getRaisedProjectFpsForImportedMedia } from '@/base/fps/utils';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { ElementRef, MediaAsset, SceneTracks, TimelineElement } from '@/model/timeline/types';
import type { FrameRate } from '@/base/wasm/media-time';
import { generateUUID } from '@/base/utils/uuid';
import { isStorageQuotaExceededError } from '@/editor/storage/quota';
import { CLEAR_SELECTION_RESULT, Command, writeCommandChange, type CommandResult } from '../command';
import { mergedSettings } from '../project/update-project-settings';
import { removeElements } from '../timeline/element-commands';
import type { CommandEditor } from '../command-editor';

export const STORAGE_QUOTA_TOAST = 'Not enough browser storage';

function isQuotaError(error: unknown): boolean {
  return isStorageQuotaExceededError({ error });
}

function elementsUsingAsset(tracks: SceneTracks, assetId: string): ElementRef[] {
  const refs: ElementRef[] = [];
  for (const track of getTracksInDisplayOrder(tracks)) {
    for (const element of track.elements as ReadonlyArray<TimelineElement>) {
      if ('mediaId' in element && element.mediaId === assetId) refs.push({ trackId: track.id, elementId: element.id });
    }
  }
  return refs;
}

/**
 * Deletes the active scene's elements that use the asset, as an edit of its own (its own history
 * entry): for a store that failed after the command that added the asset had returned.
 */
function deleteElementsUsing(editor: CommandEditor, assetId: string): void {
  const scene = editor.scenes.getActiveSceneOrNull();
  if (!scene) return;
  const refs = elementsUsingAsset(scene.tracks, assetId);
  if (refs.length > 0) editor.timeline.deleteElements({ elements: refs });
}

export type SaveOutcome = { ok: true } | { ok: false; error: unknown };

export class AddMediaAssetCommand extends Command {
  private readonly assetId: string;
  private savedAssets: ReadonlyArray<MediaAsset> | null = null;
  savePromise: Promise<SaveOutcome> = Promise.resolve({ ok: true });

  /** `assetId` is given when the asset's bytes were stored under that id ahead of the command. */
  constructor(private readonly args: { projectId: string; asset: Omit<MediaAsset, 'id'>; assetId?: string }) {
    super();
    this.assetId = args.assetId ?? generateUUID();
  }

  getAssetId(): string {
    return this.assetId;
  }

  /** Adds the asset and raises the frame rate for it; undo keeps the raised rate. */
  execute(editor: CommandEditor): CommandResult {
    const assets = editor.media.getAssets();
    this.savedAssets = assets;
    const asset = { ...this.args.asset, id: this.assetId } as MediaAsset;
    const project = editor.project.getActiveOrNull();
    const notedFps: FrameRate | null = project?.settings.fps ?? null;
    const raisedTo = notedFps ? getRaisedProjectFpsForImportedMedia({ currentFps: notedFps, importedAssets: [asset] }) : null;
    this.savePromise = this.store(editor, asset, notedFps, raisedTo);
    return { assets: [...assets, asset], ...(project && raisedTo ? { settings: mergedSettings(project, { fps: raisedTo }) } : {}) };
  }

  /**
   * Stores the asset in the background. A failure takes the asset, its elements and the rate it
   * raised back out of the project it was added to, if that is still the open one.
   */
  private store(editor: CommandEditor, asset: MediaAsset, notedFps: FrameRate | null, raisedTo: FrameRate | null): Promise<SaveOutcome> {
    return editor.services.storage.saveMediaAsset({ projectId: this.args.projectId, asset }).then(
      (): SaveOutcome => ({ ok: true }),
      (error: unknown): SaveOutcome => {
        console.error('Failed to save media item:', error);
        // When another project has been opened meanwhile, its assets, tracks and frame rate are
        // not this command's to touch.
        if (editor.project.getActiveOrNull()?.metadata.id === this.args.projectId) {
          editor.media.setAssets({ assets: editor.media.getAssets().filter((a) => a.id !== this.assetId) });
          deleteElementsUsing(editor, this.assetId);
          const active = editor.project.getActiveOrNull();
          if (raisedTo && notedFps && active && frameRatesEqual({ a: active.settings.fps, b: raisedTo })) {
            const highest = getHighestImportedVideoFps({ mediaAssets: editor.media.getAssets() });
            if (highest === null || highest < frameRateToFloat(raisedTo)) {
              writeCommandChange(editor, { settings: mergedSettings(active, { fps: notedFps }) });
            }
          }
        }
        if (isQuotaError(error)) {
          editor.services.toast.error(STORAGE_QUOTA_TOAST, { description: error instanceof Error ? error.message : String(error) });
        }
        return { ok: false, error };
      },
    );
  }

  undo(editor: CommandEditor): CommandResult | void {
    editor.services.storage
      .deleteMediaAsset({ projectId: this.args.projectId, id: this.assetId })
      .catch((error: unknown) => console.error('Failed to delete media item on undo:', error));
    if (this.savedAssets) return { assets: this.savedAssets };
  }
}

export class RemoveMediaAssetCommand extends Command {
  private savedAssets: ReadonlyArray<MediaAsset> | null = null;
  private savedTracks: SceneTracks | null = null;
  private removed: MediaAsset | null = null;

  constructor(private readonly args: { projectId: string; assetId: string }) {
    super();
  }

  /** Removes the asset and, in the same step, every element of the active scene that uses it. */
  execute(editor: CommandEditor): CommandResult | void {
    const assets = editor.media.getAssets();
    this.savedAssets = assets;
    const tracks = editor.scenes.getActiveSceneOrNull()?.tracks ?? null;
    this.savedTracks = tracks;
    const asset = assets.find((a) => a.id === this.args.assetId);
    this.removed = asset ?? null;
    if (!asset) {
      console.error('Media asset not found:', this.args.assetId);
      return;
    }
    if (asset.url) editor.services.media.revokeObjectUrl(asset.url);
    if (asset.thumbnailUrl) editor.services.media.revokeObjectUrl(asset.thumbnailUrl);
    editor.services.media.evictAsset({ assetId: asset.id });
    editor.services.storage
      .deleteMediaAsset({ projectId: this.args.projectId, id: asset.id })
      .catch((error: unknown) => console.error('Failed to delete media item:', error));
    const remaining = assets.filter((a) => a.id !== asset.id);
    const users = tracks ? elementsUsingAsset(tracks, asset.id) : [];
    if (!tracks || users.length === 0) return { assets: remaining };
    return { ...CLEAR_SELECTION_RESULT, assets: remaining, tracks: removeElements(tracks, users) };
  }

  undo(editor: CommandEditor): CommandResult | void {
    if (!this.savedAssets) return;
    const asset = this.removed;
    if (!asset) return { assets: this.savedAssets };
    const restored = asset.file ? { ...asset, url: editor.services.media.createObjectUrl(asset.file) } : asset;
    editor.services.storage
      .saveMediaAsset({ projectId: this.args.projectId, asset: restored })
      .catch((error: unknown) => console.error('Failed to restore media item on undo:', error));
    const assets = this.savedAssets.map((a) => (a.id === asset.id ? restored : a));
    return this.savedTracks ? { assets, tracks: this.savedTracks } : { assets };
  }
}

