import type { EditorCore } from '@/editor/core/editor-core';
import { AddMediaAssetCommand, RemoveMediaAssetCommand } from '@/editor/commands/media/media-commands';
import { applyCommand, BatchCommand } from '@/editor/commands/command';
import type { MediaAsset } from '@/model/timeline/types';
import { settleMediaSave, type StoreBound } from '../media/unsaved-media';
import { storageFailureToast } from '../storage/storage-failure';
import type { StorageService } from '../storage/storage-service';

/** The open project's media assets: adding, removing, loading and updating them. */
export class MediaLibrary {
  private loading = false;

  constructor(
    private readonly editor: EditorCore,
    private readonly storage: StorageService,
  ) {}

  isLoadingMedia(): boolean {
    return this.loading;
  }

  getAssets(): ReadonlyArray<MediaAsset> {
    return this.editor.media.getAssets();
  }

  setAssets({ assets }: { assets: ReadonlyArray<MediaAsset> }): void {
    this.editor.media.setAssets({ assets });
  }

  /**
   * Adds an asset under a new id (at once, or once an agent's change being stored has been: the
   * person's writes wait for it) and stores it. When storing fails the asset is removed again; a
   * quota failure is shown to the user. Null when it was not added (its project was left meanwhile)
   * or not stored. `bound`: how long a person's import waits for the bytes to be stored (see
   * `settleMediaSave`); unbounded when absent.
   */
  async addMediaAsset({ projectId, asset, bound }: { projectId: string; asset: Omit<MediaAsset, 'id'>; bound?: StoreBound }): Promise<MediaAsset | null> {
    const command = new AddMediaAssetCommand({ projectId, asset });
    const added = await this.editor.interaction.writeSoon(() => applyCommand(this.editor, command)).then(
      () => true,
      () => false,
    );
    if (!added) return null;
    const outcome = await settleMediaSave(this.editor, command, bound);
    if (!outcome.ok) return null;
    return this.editor.media.getAssets().find((a) => a.id === command.getAssetId()) ?? null;
  }

  removeMediaAsset({ projectId, id }: { projectId: string; id: string }): void {
    this.editor.command.execute({ command: new RemoveMediaAssetCommand({ projectId, assetId: id }) });
  }

  removeMediaAssets({ projectId, ids }: { projectId: string; ids: ReadonlyArray<string> }): void {
    const distinct = [...new Set(ids)];
    if (distinct.length === 0) return;
    if (distinct.length === 1) {
      this.removeMediaAsset({ projectId, id: distinct[0] });
      return;
    }
    const commands = distinct.map((assetId) => new RemoveMediaAssetCommand({ projectId, assetId }));
    this.editor.command.execute({ command: new BatchCommand(commands) });
  }

  /**
   * Loads the project's stored media. Whatever can be read is loaded; when some could not be, the
   * first failure is passed on (its text names the store that failed) after the rest is in place,
   * and the clips of the unread media show as missing.
   */
  async loadProjectMedia({ projectId }: { projectId: string }): Promise<void> {
    this.loading = true;
    try {
      const { assets, errors } = await this.storage.loadProjectMediaAssets({ projectId });
      // An agent's import stored these ahead and adds them itself in its turn (or lets them go).
      const staged = this.editor.services.storage.stagedMedia?.({ projectId }) ?? new Set<string>();
      for (const asset of assets) if (staged.has(asset.id) && asset.url) this.editor.services.media.revokeObjectUrl(asset.url);
      this.editor.media.setAssets({ assets: assets.filter((asset) => !staged.has(asset.id)) });
      if (errors.length > 0) {
        for (const error of errors) console.error('Failed to load media:', error);
        throw errors[0];
      }
    } finally {
      this.loading = false;
    }
  }

  async clearProjectMedia({ projectId }: { projectId: string }): Promise<void> {
    this.clearAllAssets();
    await this.storage.deleteProjectMedia({ projectId });
  }

  /** Drops the assets from memory, with their object URLs and decoded frames. */
  clearAllAssets(): void {
    const services = this.editor.services.media;
    for (const asset of this.editor.media.getAssets()) {
      if (asset.url) services.revokeObjectUrl(asset.url);
      services.evictAsset({ assetId: asset.id });
    }
    this.editor.media.setAssets({ assets: [] });
  }

  /** The asset's file: the one in memory, else the stored bytes; null when neither exists. */
  async getMediaFile({ projectId, id }: { projectId: string; id: string }): Promise<File | null> {
    const asset = this.editor.media.getAssets().find((a) => a.id === id);
    if (asset?.file) return asset.file;
    return (await this.storage.mediaFiles(projectId).get(id)) ?? null;
  }

  /** Stores the record of a medium of the open project as it holds it now (its bytes stay as stored). */
  async storeMediaRecord({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    const asset = this.editor.media.getAssets().find((a) => a.id === id);
    if (!asset) throw new Error(`No medium ${id} in the open project`);
    const file = asset.file ?? (await this.storage.mediaFiles(projectId).get(id));
    if (!file) throw new Error(`No stored file for media ${id}`);
    await this.storage.saveMediaRecord({ projectId, mediaAsset: asset, file });
  }

  async updateMediaAsset({
    projectId,
    id,
    patch,
  }: {
    projectId: string;
    id: string;
    patch: Partial<Omit<MediaAsset, 'id'>>;
  }): Promise<MediaAsset | null> {
    // Only a medium of the project open now is patched (not one of the same id elsewhere), and only
    // once an agent's change being stored has been (the person's writes wait for it).
    const patched = await this.editor.interaction
      .writeSoon(() => {
        if (this.editor.project.getActiveOrNull()?.metadata.id !== projectId) return null;
        const current = this.editor.media.getAssets().find((a) => a.id === id);
        if (!current) return null;
        const updated = { ...current, ...patch, id } as MediaAsset;
        this.editor.media.setAssets({ assets: this.editor.media.getAssets().map((a) => (a.id === id ? updated : a)) });
        return updated;
      })
      .catch(() => null);
    if (!patched) return null;
    const updated = patched;
    try {
      const file = updated.file ?? (await this.storage.mediaFiles(projectId).get(id));
      if (!file) throw new Error(`No stored file for media ${id}`);
      await this.storage.saveMediaRecord({ projectId, mediaAsset: updated, file });
      return updated;
    } catch (error) {
      console.error('Failed to update media asset:', error);
      const { title, description } = storageFailureToast(error);
      this.editor.services.toast.error(title, description !== undefined ? { description } : undefined);
      return null;
    }
  }
}
