import type { ProjectStorageService } from '@/editor/core/services';
import type { TProject } from '@/model/project/types';
import type { MediaAsset } from '@/model/timeline/types';
import type { StorageService } from './storage-service';

/**
 * The editor's door to storage. Removing an asset deletes its record at once but keeps its bytes
 * while the removal can still be undone (an undo restores the record over the same bytes, so the
 * asset stays playable); `releaseHeldFiles` deletes them once the history that could restore them
 * is gone. Bytes left behind by an interrupted session are swept when the project is opened again.
 * Large imports put their bytes into place first (`storeMediaStream`, `storeMediaFile`); the
 * asset's later save then writes only its record over them. An agent's media are stored whole
 * before they show (`stageMediaAsset`).
 */
export class EditorStorage implements ProjectStorageService {
  private readonly held = new Map<string, Set<string>>();
  /** Media stored whole ahead of being shown (`stageMediaAsset`), by project: their next save writes nothing. */
  private readonly staged = new Map<string, Set<string>>();

  constructor(readonly storage: StorageService) {}

  saveProject({ project }: { project: TProject }): Promise<void> {
    return this.storage.saveProject({ project });
  }

  loadProject({ id }: { id: string }): Promise<TProject | null> {
    return this.storage.loadProject({ id });
  }

  async saveMediaAsset({ projectId, asset }: { projectId: string; asset: MediaAsset }): Promise<void> {
    if (this.staged.get(projectId)?.delete(asset.id)) return;
    await this.storeWhole(projectId, asset);
  }

  /**
   * Stores a medium whole before it joins the open project: its bytes (unless stored ahead, as a
   * path import's are) and its record, each read back and checked. Its save when it is added then
   * writes nothing, so nothing can fail once it shows. `discardStagedMedia` takes it out again.
   */
  async stageMediaAsset({ projectId, asset }: { projectId: string; asset: MediaAsset }): Promise<void> {
    // Marked before its record is written, so that no load of the project in between takes it.
    let staged = this.staged.get(projectId);
    if (!staged) this.staged.set(projectId, (staged = new Set()));
    staged.add(asset.id);
    try {
      await this.storeWhole(projectId, asset);
    } catch (error) {
      staged.delete(asset.id);
      throw error;
    }
  }

  stagedMedia({ projectId }: { projectId: string }): ReadonlySet<string> {
    return new Set(this.staged.get(projectId));
  }

  /** Deletes a medium stored by `stageMediaAsset` (or its bytes stored ahead): its record and its bytes. */
  async discardStagedMedia({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    this.staged.get(projectId)?.delete(id);
    this.held.get(projectId)?.delete(id);
    await this.storage.deleteMediaRecord({ projectId, id });
    await this.storage.deleteMediaFile({ projectId, id });
  }

  storedMediaIds({ projectId }: { projectId: string }): Promise<ReadonlySet<string>> {
    return this.storage.storedMediaIds({ projectId });
  }

  keepStagedMedia({ projectId, id }: { projectId: string; id: string }): void {
    this.staged.get(projectId)?.delete(id);
  }

  private async storeWhole(projectId: string, asset: MediaAsset): Promise<void> {
    const held = this.held.get(projectId);
    if (held?.has(asset.id)) {
      const file = await this.storage.mediaFiles(projectId).get(asset.id);
      if (file) {
        await this.storage.saveMediaRecord({ projectId, mediaAsset: asset, file });
        held.delete(asset.id);
        return;
      }
      held.delete(asset.id);
    }
    await this.storage.saveMediaAsset({ projectId, mediaAsset: asset });
  }

  /**
   * Streams an asset's bytes into its place before the asset exists, and answers the stored file
   * (null where the file store cannot take a stream). They are held like a removed asset's bytes:
   * the asset's save keeps them, and they are swept if no asset ever claims them.
   */
  async storeMediaStream(args: {
    projectId: string;
    id: string;
    stream: ReadableStream<Uint8Array>;
    onBytes?: (written: number) => void;
  }): Promise<File | null> {
    const file = await this.storage.mediaFiles(args.projectId).writeStream({ key: args.id, stream: args.stream, onBytes: args.onBytes });
    if (file) this.hold(args.projectId, args.id);
    return file;
  }

  /**
   * Stores a file held by reference as an asset's bytes before the asset exists, and answers the
   * stored file; held like `storeMediaStream`'s bytes.
   */
  async storeMediaFile(args: { projectId: string; id: string; file: File }): Promise<File | null> {
    const file = await this.storage.mediaFiles(args.projectId).storeFile({ key: args.id, file: args.file });
    if (file) this.hold(args.projectId, args.id);
    return file;
  }

  private hold(projectId: string, id: string): void {
    let held = this.held.get(projectId);
    if (!held) this.held.set(projectId, (held = new Set()));
    held.add(id);
  }

  /** Deletes bytes stored by `storeMediaStream` that no asset will claim. */
  async discardMediaStream({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    this.held.get(projectId)?.delete(id);
    await this.storage.deleteMediaFile({ projectId, id });
  }

  async deleteMediaAsset({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    let held = this.held.get(projectId);
    if (!held) this.held.set(projectId, (held = new Set()));
    held.add(id);
    await this.storage.deleteMediaRecord({ projectId, id });
  }

  heldFiles(projectId: string): string[] {
    return [...(this.held.get(projectId) ?? [])];
  }

  /** Deletes the bytes of removed assets of a project, and any bytes no record refers to. */
  async releaseHeldFiles({ projectId }: { projectId: string }): Promise<void> {
    this.held.delete(projectId);
    for (const id of await this.storage.listOrphanMediaFiles({ projectId })) {
      await this.storage.deleteMediaFile({ projectId, id }).catch((error: unknown) => {
        console.error('Failed to delete media file:', error);
      });
    }
  }

  /**
   * Releases what a project being left holds back, as `releaseHeldFiles` does; a project whose
   * media this page never used holds nothing, and none of its databases is opened for it.
   */
  async releaseLeftProject({ projectId }: { projectId: string }): Promise<void> {
    if (!this.storage.hasUsedProjectMedia(projectId)) return;
    await this.releaseHeldFiles({ projectId });
  }

  forgetProject({ projectId }: { projectId: string }): void {
    this.held.delete(projectId);
    this.staged.delete(projectId);
  }
}
