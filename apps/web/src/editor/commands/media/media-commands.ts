import { frameRatesEqual, frameRateToFloat, getHighestImportedVideoFps, getRaisedProjectFpsForImportedMedia } from '@/base/fps/utils';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { ElementRef, MediaAsset, SceneTracks, TimelineElement } from '@/model/timeline/types';
import type { FrameRate } from '@/base/wasm/media-time';
import { generateUUID } from '@/base/utils/uuid';
import { isStorageQuotaExceededError } from '@/editor/storage/quota';
import { Command, type CommandResult } from '../command';
import { UpdateProjectSettingsCommand } from '../project/update-project-settings';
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

/** Deletes the active scene's elements that use the asset, as an edit of its own (its own history entry). */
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

  execute(editor: CommandEditor): void {
    const assets = editor.media.getAssets();
    this.savedAssets = assets;
    const asset = { ...this.args.asset, id: this.assetId } as MediaAsset;
    editor.media.setAssets({ assets: [...assets, asset] });

    const project = editor.project.getActiveOrNull();
    const notedFps: FrameRate | null = project?.settings.fps ?? null;
    let raisedTo: FrameRate | null = null;
    if (notedFps) {
      raisedTo = getRaisedProjectFpsForImportedMedia({ currentFps: notedFps, importedAssets: [asset] });
      if (raisedTo) new UpdateProjectSettingsCommand({ fps: raisedTo }).execute(editor);
    }

    this.savePromise = editor.services.storage.saveMediaAsset({ projectId: this.args.projectId, asset }).then(
      (): SaveOutcome => ({ ok: true }),
      (error: unknown): SaveOutcome => {
        console.error('Failed to save media item:', error);
        // The failure belongs to the project the asset was saved for. When another project has been
        // opened meanwhile, its assets, tracks and frame rate are not this command's to touch.
        if (editor.project.getActiveOrNull()?.metadata.id === this.args.projectId) {
          editor.media.setAssets({ assets: editor.media.getAssets().filter((a) => a.id !== this.assetId) });
          deleteElementsUsing(editor, this.assetId);
          const active = editor.project.getActiveOrNull();
          if (raisedTo && notedFps && active && frameRatesEqual({ a: active.settings.fps, b: raisedTo })) {
            const highest = getHighestImportedVideoFps({ mediaAssets: editor.media.getAssets() });
            if (highest === null || highest < frameRateToFloat(raisedTo)) {
              new UpdateProjectSettingsCommand({ fps: notedFps }).execute(editor);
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

  undo(editor: CommandEditor): void {
    if (this.savedAssets) editor.media.setAssets({ assets: this.savedAssets });
    editor.services.storage
      .deleteMediaAsset({ projectId: this.args.projectId, id: this.assetId })
      .catch((error: unknown) => console.error('Failed to delete media item on undo:', error));
  }
}

export class RemoveMediaAssetCommand extends Command {
  private savedAssets: ReadonlyArray<MediaAsset> | null = null;
  private savedTracks: SceneTracks | null = null;
  private removed: MediaAsset | null = null;

  constructor(private readonly args: { projectId: string; assetId: string }) {
    super();
  }

  execute(editor: CommandEditor): void {
    const assets = editor.media.getAssets();
    this.savedAssets = assets;
    this.savedTracks = editor.scenes.getActiveSceneOrNull()?.tracks ?? null;
    const asset = assets.find((a) => a.id === this.args.assetId);
    this.removed = asset ?? null;
    if (!asset) {
      console.error('Media asset not found:', this.args.assetId);
      return;
    }
    if (asset.url) editor.services.media.revokeObjectUrl(asset.url);
    if (asset.thumbnailUrl) editor.services.media.revokeObjectUrl(asset.thumbnailUrl);
    editor.services.media.evictAsset({ assetId: asset.id });
    editor.media.setAssets({ assets: assets.filter((a) => a.id !== asset.id) });
    deleteElementsUsing(editor, asset.id);
    editor.services.storage
      .deleteMediaAsset({ projectId: this.args.projectId, id: asset.id })
      .catch((error: unknown) => console.error('Failed to delete media item:', error));
  }

  undo(editor: CommandEditor): CommandResult | void {
    if (!this.savedAssets) return;
    const asset = this.removed;
    if (!asset) {
      editor.media.setAssets({ assets: this.savedAssets });
      return;
    }
    const restored = asset.file ? { ...asset, url: editor.services.media.createObjectUrl(asset.file) } : asset;
    editor.media.setAssets({ assets: this.savedAssets.map((a) => (a.id === asset.id ? restored : a)) });
    editor.services.storage
      .saveMediaAsset({ projectId: this.args.projectId, asset: restored })
      .catch((error: unknown) => console.error('Failed to restore media item on undo:', error));
    if (this.savedTracks) return { tracks: this.savedTracks };
  }
}

