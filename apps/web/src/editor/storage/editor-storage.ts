// The editor's door to storage: what it stores and holds of each project's media, and what failed writes leave.
import type { ProjectStorageService } from '@/editor/core/services';
import type { TProject } from '@/model/project/types';
import type { MediaAsset } from '@/model/timeline/types';
import { changeNote, localLeftoverNotes, removeEach, REMOVAL_RETRY_DELAYS_MS, sweepMediaLeftovers, withRetries, type LeftoverNoteStore } from './media-leftovers';
import type { StorageService } from './storage-service';

export interface EditorStorageOptions {
  /** Where a start learns what media writes may have left (media-leftovers.ts); localStorage by default. */
  leftoverNotes?: LeftoverNoteStore;
  /** Waits between tries of removing what a failed or refused copy left. */
  removalRetryDelaysMs?: ReadonlyArray<number>;
}

/**
 * The editor's door to storage. Removing an asset deletes its record at once but keeps its bytes
 * while the removal can still be undone (an undo restores the record over the same bytes, so the
 * asset stays playable); `releaseHeldFiles` deletes them once the history that could restore them
 * is gone. Bytes left behind by an interrupted session are swept when the project is opened again.
 * Large imports put their bytes into place first (`storeMediaStream`, `storeMediaFile`); the
 * asset's later save then writes only its record over them. An agent's media are stored whole
 * before they show (`stageMediaAsset`). What a failed or refused copy stored is removed, tried a
 * few times, and what cannot go then goes at the next start (`sweepLeftovers`, media-leftovers.ts):
 * while this page writes bytes into a project or holds bytes no record names, a note says so.
 */
export class EditorStorage implements ProjectStorageService {
  private readonly held = new Map<string, Set<string>>();
  /** Media stored whole ahead of being shown (`stageMediaAsset`), by project: their next save writes nothing. */
  private readonly staged = new Map<string, Set<string>>();
  /** Media whose bytes or record are being written now, by project (how many writes of each). */
  private readonly writing = new Map<string, Map<string, number>>();
  private readonly notes: LeftoverNoteStore;
  /** Projects an earlier page noted as written into: looked at by this page's sweep, and noted until it has. */
  private readonly inherited: Set<string>;
  private readonly retryDelaysMs: ReadonlyArray<number>;
  private sweep: Promise<void> | null = null;

  constructor(
    readonly storage: StorageService,
    options: EditorStorageOptions = {},
  ) {
    this.notes = options.leftoverNotes ?? localLeftoverNotes();
    this.inherited = new Set(Object.entries(this.notes.read()).flatMap(([projectId, note]) => (note.copying ? [projectId] : [])));
    this.retryDelaysMs = options.removalRetryDelaysMs ?? REMOVAL_RETRY_DELAYS_MS;
  }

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
   * Runs a write of a medium's bytes or record, noted while it runs (see media-leftovers.ts). A
   * write that fails after storing new bytes has them removed (`letGo`) before it fails.
   */
  private async write<T>(projectId: string, id: string, work: () => Promise<T>, { newBytes }: { newBytes: boolean }): Promise<T> {
    let ids = this.writing.get(projectId);
    if (!ids) this.writing.set(projectId, (ids = new Map()));
    ids.set(id, (ids.get(id) ?? 0) + 1);
    // Stored again under an id noted to go: the note is stale.
    changeNote(this.notes, projectId, (note) => ({ ...note, copying: true, remove: note.remove?.filter((noted) => noted !== id) }));
    try {
      return await work();
    } catch (error) {
      if (newBytes) {
        await this.letGo(projectId, id, [() => this.storage.deleteMediaRecord({ projectId, id }), () => this.storage.deleteMediaFile({ projectId, id })]).catch(
          (cause: unknown) => console.error('[storage] could not remove what a failed media write stored:', cause),
        );
      }
      throw error;
    } finally {
      const left = (ids.get(id) ?? 1) - 1;
      if (left > 0) ids.set(id, left);
      else ids.delete(id);
      if (ids.size === 0) this.writing.delete(projectId);
      this.noteCopying(projectId);
    }
  }

  /** Notes the project to be looked at by the next start while this page writes bytes into it or holds bytes no record names. */
  private noteCopying(projectId: string): void {
    const busy = this.writing.has(projectId) || (this.held.get(projectId)?.size ?? 0) > 0 || this.inherited.has(projectId);
    changeNote(this.notes, projectId, (note) => ({ ...note, copying: busy ? true : undefined }));
  }

  /**
   * Removes a medium's record and bytes that belong to no answer (a refused or failed copy), each
   * whatever became of the other, tried again a few times; noted first, so that what cannot go now
   * (or when the page ends on the way) goes at the next start.
   */
  private async letGo(projectId: string, id: string, removals: ReadonlyArray<() => Promise<void>>): Promise<void> {
    changeNote(this.notes, projectId, (note) => ({ ...note, remove: [...(note.remove ?? []), id] }));
    await withRetries(() => removeEach(removals), this.retryDelaysMs);
    changeNote(this.notes, projectId, (note) => ({ ...note, remove: note.remove?.filter((noted) => noted !== id) }));
  }

  /** Whether this page writes, holds or stages media of the project now (`id`: that medium). */
  private inUse(projectId: string, id?: string): boolean {
    const sets = [this.writing.get(projectId), this.held.get(projectId), this.staged.get(projectId)];
    return sets.some((set) => (id === undefined ? (set?.size ?? 0) > 0 : set?.has(id) === true));
  }

  /**
   * Once per page, after the first read of the projects list: removes what deleted projects left
   * (`StorageService.sweepLeftovers`), then what failed or refused media writes left in live
   * projects (`sweepMediaLeftovers`), never what this page writes, holds or stages. Failures are
   * logged; what stays goes at a later start.
   */
  sweepLeftovers(): Promise<void> {
    this.sweep ??= (async () => {
      await this.storage.sweepLeftovers();
      try {
        await sweepMediaLeftovers({
          storage: this.storage,
          notes: this.notes,
          inUse: (projectId, id) => this.inUse(projectId, id),
          lookedAt: (projectId) => this.inherited.delete(projectId),
        });
      } catch (error) {
        console.error('Failed to remove what media writes left:', error);
      }
    })();
    return this.sweep;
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

  /**
   * Media stored for a project that are not its own (yet): those staged by a call, which adds them
   * itself, and those a refused or failed copy left to be removed. A load of the project leaves them out.
   */
  stagedMedia({ projectId }: { projectId: string }): ReadonlySet<string> {
    return new Set([...(this.staged.get(projectId) ?? []), ...(this.notes.read()[projectId]?.remove ?? [])]);
  }

  /**
   * Deletes a medium stored by `stageMediaAsset` (or its bytes stored ahead): its record and its
   * bytes, each whatever became of the other, tried a few times; what stays goes at the next start.
   */
  async discardStagedMedia({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    this.staged.get(projectId)?.delete(id);
    this.held.get(projectId)?.delete(id);
    try {
      await this.letGo(projectId, id, [() => this.storage.deleteMediaRecord({ projectId, id }), () => this.storage.deleteMediaFile({ projectId, id })]);
    } finally {
      this.noteCopying(projectId);
    }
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
      // The bytes are in place (stored ahead, or kept for undoing a removal): only the record is
      // written; when that fails, whoever added the medium lets them go.
      const claimed = await this.write(
        projectId,
        asset.id,
        async () => {
          const file = await this.storage.mediaFiles(projectId).get(asset.id);
          if (!file) return false;
          await this.storage.saveMediaRecord({ projectId, mediaAsset: asset, file });
          held.delete(asset.id);
          return true;
        },
        { newBytes: false },
      );
      if (claimed) return;
      held.delete(asset.id);
    }
    await this.write(projectId, asset.id, () => this.storage.saveMediaAsset({ projectId, mediaAsset: asset }), { newBytes: true });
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
    const file = await this.write(
      args.projectId,
      args.id,
      async () => {
        const stored = await this.storage.mediaFiles(args.projectId).writeStream({ key: args.id, stream: args.stream, onBytes: args.onBytes });
        if (stored) this.hold(args.projectId, args.id);
        return stored;
      },
      { newBytes: true },
    );
    return file;
  }

  /**
   * Stores a file held by reference as an asset's bytes before the asset exists, and answers the
   * stored file; held like `storeMediaStream`'s bytes.
   */
  async storeMediaFile(args: { projectId: string; id: string; file: File }): Promise<File | null> {
    return this.write(
      args.projectId,
      args.id,
      async () => {
        const stored = await this.storage.mediaFiles(args.projectId).storeFile({ key: args.id, file: args.file });
        if (stored) this.hold(args.projectId, args.id);
        return stored;
      },
      { newBytes: true },
    );
  }

  private hold(projectId: string, id: string): void {
    let held = this.held.get(projectId);
    if (!held) this.held.set(projectId, (held = new Set()));
    held.add(id);
    this.noteCopying(projectId);
  }

  /** Deletes bytes stored by `storeMediaStream` that no asset will claim (tried a few times; what stays goes at the next start). */
  async discardMediaStream({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    this.held.get(projectId)?.delete(id);
    try {
      await this.letGo(projectId, id, [() => this.storage.deleteMediaFile({ projectId, id })]);
    } finally {
      this.noteCopying(projectId);
    }
  }

  async deleteMediaAsset({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    this.hold(projectId, id);
    await this.storage.deleteMediaRecord({ projectId, id });
  }

  heldFiles(projectId: string): string[] {
    return [...(this.held.get(projectId) ?? [])];
  }

  /** Deletes the bytes of removed assets of a project, and any bytes no record refers to. */
  async releaseHeldFiles({ projectId }: { projectId: string }): Promise<void> {
    this.held.delete(projectId);
    let failed = false;
    for (const id of await this.storage.listOrphanMediaFiles({ projectId })) {
      // Bytes written now (a record still to come) are not left over.
      if (this.inUse(projectId, id)) continue;
      await this.storage.deleteMediaFile({ projectId, id }).catch((error: unknown) => {
        failed = true;
        console.error('Failed to delete media file:', error);
      });
    }
    // What could not be deleted is looked at by the next start; an earlier page's bytes are gone otherwise.
    if (failed) changeNote(this.notes, projectId, (note) => ({ ...note, copying: true }));
    else {
      this.inherited.delete(projectId);
      this.noteCopying(projectId);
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
    this.noteCopying(projectId);
  }
}
