import { isDesktopShellRuntime } from '@/editor/services/cloud/app-api';
import type { TProject, TProjectMetadata } from '@/model/project/types';
import { CURRENT_PROJECT_VERSION } from '@/model/project/types';
import { deleteDatabase, IndexedDBAdapter } from './indexeddb-adapter';
import { fromMediaAssetData, toMediaAssetData, type MediaAssetData, type StoredMediaAsset } from './media-records';
import { migrations, runStorageMigrations, type StorageMigrationRun } from './migrations/runner';
import type { MigrationProgress, ProjectRecord } from './migrations/types';
import { removeProjectStorage, sweepLeftovers } from './leftovers';
import { getOPFSRoot, OPFSAdapter } from './opfs-adapter';
import { MEDIA_STORE, mediaDbName, mediaFilesDirectory, PROJECTS_DB, PROJECTS_STORE } from './project-list';
import { formatFactsOf, formatRefusal, metadataOfEntries, type FormatFacts, type ProjectListEntry } from './project-list-entry';
import { ProjectStore } from './project-store';
import {
  evaluateStorageCapacity,
  isStorageQuotaExceededError,
  StorageQuotaExceededError,
  type StorageCapacityCheckResult,
} from './quota';
import { ensureStoreWritable, readStorageRoom } from './room';
import { storageWriteFailure } from './storage-failure';
import { incompleteCopyFailure } from './stored-copy';
import {
  deserializeProject,
  isWellFormedProjectRecord,
  MALFORMED_PROJECT_WARNING,
  serializeProject,
  type SerializedProject,
} from './records';

export { PROJECTS_DB, PROJECTS_STORE, mediaDbName, mediaFilesDirectory, MEDIA_STORE };

const isRecordWithId = (value: unknown): value is { id: string } =>
  typeof value === 'object' && value !== null && typeof (value as { id?: unknown }).id === 'string';

/** A stored project that is not in the current format and was not brought to it; the message says why. */
export class ProjectFormatError extends Error {
  readonly storedVersion: unknown;
  constructor(
    readonly projectId: string,
    facts: FormatFacts,
  ) {
    super(formatRefusal(projectId, facts));
    this.name = 'ProjectFormatError';
    this.storedVersion = facts.version;
  }
}

export interface StorageServiceOptions {
  getOPFSRoot?: () => Promise<FileSystemDirectoryHandle | null>;
  /**
   * Whether media files go to the IndexedDB store, copied by the storage process, rather than
   * into the origin-private file system through the page. Default: inside the desktop shell, whose
   * web view writes files through the page at a few MB/s and copies a stored file at disk speed.
   */
  storeFilesByReference?: () => boolean;
  createObjectUrl?: (blob: Blob) => string;
  onMigrationProgress?: (progress: MigrationProgress) => void;
  migrationDisplayMs?: number;
}

const defaultObjectUrl = (blob: Blob): string =>
  typeof URL !== 'undefined' && typeof URL.createObjectURL === 'function' ? URL.createObjectURL(blob) : '';

/** The only reader and writer of the editor's persistent stores. */
export class StorageService {
  readonly projects = new ProjectStore();
  private migrationRun: Promise<StorageMigrationRun> | null = null;
  private migrationRefusals = new Map<string, string>();
  private leftoversSweep: Promise<string[]> | null = null;
  private readonly mediaUsed = new Set<string>();
  // The card pictures listed last, by project id, with the fingerprint each was read under: a
  // list reads again only the cards that changed since.
  private listedCards = new Map<string, { card: string; thumbnail: string }>();
  private readonly getRoot: () => Promise<FileSystemDirectoryHandle | null>;
  private readonly createObjectUrl: (blob: Blob) => string;
  private readonly storeFilesByReference: () => boolean;
  onMigrationProgress: ((progress: MigrationProgress) => void) | undefined;

  constructor(private readonly options: StorageServiceOptions = {}) {
    this.getRoot = options.getOPFSRoot ?? getOPFSRoot;
    this.createObjectUrl = options.createObjectUrl ?? defaultObjectUrl;
    this.storeFilesByReference = options.storeFilesByReference ?? isDesktopShellRuntime;
    this.onMigrationProgress = options.onMigrationProgress;
  }

  /** Runs the format migrations once; every later call waits for the same run. */
  ensureMigrations(): Promise<StorageMigrationRun> {
    if (!this.migrationRun) {
      this.migrationRun = runStorageMigrations({
        migrations,
        projects: this.projects,
        onProgress: (progress) => this.onMigrationProgress?.(progress),
        minDisplayMs: this.options.migrationDisplayMs,
      });
      // A failed run may be retried by the next caller.
      this.migrationRun.then(
        (run) => {
          this.migrationRefusals = run.refused;
        },
        () => {
          this.migrationRun = null;
        },
      );
    }
    return this.migrationRun;
  }

  private mediaRecords(projectId: string): IndexedDBAdapter<MediaAssetData> {
    this.mediaUsed.add(projectId);
    return new IndexedDBAdapter<MediaAssetData>(mediaDbName(projectId), MEDIA_STORE);
  }

  mediaFiles(projectId: string): OPFSAdapter {
    this.mediaUsed.add(projectId);
    return new OPFSAdapter(mediaFilesDirectory(projectId), this.getRoot, this.storeFilesByReference);
  }

  /**
   * Whether this page has used a project's media stores (opened its databases). The web view's
   * storage process keeps every database a page opened open, three files each, for as long as
   * the page's process lives, so a project's databases are opened only where its media are used.
   */
  hasUsedProjectMedia(projectId: string): boolean {
    return this.mediaUsed.has(projectId);
  }

  /** Whether a project may hold stored media: this page used them, or the browser lists its media database. */
  async mayHoldMedia(projectId: string): Promise<boolean> {
    if (this.mediaUsed.has(projectId) || typeof indexedDB.databases !== 'function') return true;
    const name = mediaDbName(projectId);
    return (await indexedDB.databases()).some((info) => info.name === name);
  }

  // Projects

  /**
   * Writes the project's record; a failed write is reported with its storage code (storage-failure.ts),
   * and none is made into a storage that takes no new file (`ensureStoreWritable`).
   */
  async saveProject({ project }: { project: TProject }): Promise<void> {
    await ensureStoreWritable();
    await this.projects.update({
      key: project.metadata.id,
      update: (stored) => serializeProject(project, stored) as unknown as ProjectRecord,
    });
  }

  /** The stored project, or null. A record that is not in the current format is refused, saying why. */
  async loadProject({ id }: { id: string }): Promise<TProject | null> {
    await this.ensureMigrations();
    const record = await this.projects.get(id);
    if (record === null) return null;
    if (!isWellFormedProjectRecord(record)) {
      console.warn(MALFORMED_PROJECT_WARNING, id);
      return null;
    }
    if (record.version !== CURRENT_PROJECT_VERSION) {
      const refused = this.migrationRefusals.get(id);
      throw new ProjectFormatError(id, { ...formatFactsOf(record), ...(refused !== undefined ? { refused } : {}) });
    }
    return deserializeProject(record, id);
  }

  async loadAllProjects(): Promise<TProject[]> {
    const keys = await this.projects.list();
    const loaded: TProject[] = [];
    for (const key of keys) {
      try {
        const project = await this.loadProject({ id: key });
        if (project) loaded.push(project);
      } catch (error) {
        if (!(error instanceof ProjectFormatError)) throw error;
        console.warn(error.message);
      }
    }
    return loaded.sort((a, b) => b.metadata.updatedAt.getTime() - a.metadata.updatedAt.getTime());
  }

  /**
   * The stored projects' metadata, newest first, once the migrations have run: read from the
   * projects' list entries, never from the records. `cards: false` leaves the card pictures out
   * (agents' lists show none); otherwise those that changed since the last list are read.
   */
  async loadAllProjectsMetadata({ cards = true }: { cards?: boolean } = {}): Promise<TProjectMetadata[]> {
    await this.ensureMigrations();
    const entries = await this.projects.entries();
    return metadataOfEntries(entries, cards ? await this.cardsOf(entries) : undefined);
  }

  private async cardsOf(entries: readonly ProjectListEntry[]): Promise<Map<string, string>> {
    const known = this.listedCards;
    const stale = entries.filter((entry) => entry.card !== undefined && known.get(entry.id)?.card !== entry.card);
    const read = await this.projects.cards(stale.map((entry) => entry.id));
    const listed = new Map<string, { card: string; thumbnail: string }>();
    for (const { id, card } of entries) {
      if (card === undefined) continue;
      const kept = known.get(id);
      const thumbnail = read.get(id) ?? (kept?.card === card ? kept.thumbnail : undefined);
      if (thumbnail !== undefined) listed.set(id, { card, thumbnail });
    }
    this.listedCards = listed;
    return new Map([...listed].map(([id, { thumbnail }]) => [id, thumbnail]));
  }

  /** The raw stored record (other writers' members included). */
  async loadProjectRecord({ id }: { id: string }): Promise<SerializedProject | null> {
    return (await this.projects.get(id)) as SerializedProject | null;
  }

  /** Takes the media with these ids out of the media list another writer keeps in the project's record. */
  async dropRecordedMedia({ projectId, ids }: { projectId: string; ids: ReadonlySet<string> }): Promise<void> {
    const unchanged = new Error('no recorded media list');
    try {
      await this.projects.update({
        key: projectId,
        update: (stored) => {
          // A record that is gone, or lists no media, is left as it is (nothing is written).
          const listed = (stored as { media?: unknown } | null)?.media;
          if (!stored || !Array.isArray(listed)) throw unchanged;
          return { ...stored, media: listed.filter((entry: unknown) => !(isRecordWithId(entry) && ids.has(entry.id))) } as ProjectRecord;
        },
      });
    } catch (error) {
      if (error !== unchanged) throw error;
    }
  }

  async deleteProject({ id }: { id: string }): Promise<void> {
    await this.projects.remove(id);
  }

  async clearAllData(): Promise<void> {
    await this.projects.clear();
  }

  // Media

  async saveMediaAsset({ projectId, mediaAsset }: { projectId: string; mediaAsset: StoredMediaAsset }): Promise<void> {
    const file = mediaAsset.file;
    if (!file) throw new Error(`Media asset ${mediaAsset.id} has no file to store`);
    const files = this.mediaFiles(projectId);
    const records = this.mediaRecords(projectId);
    let recorded = false;
    try {
      await files.set({ key: mediaAsset.id, value: file });
      await records.set({ key: mediaAsset.id, value: toMediaAssetData(mediaAsset, file) });
      recorded = true;
      await this.checkMediaRecord(projectId, mediaAsset.id, file);
    } catch (error) {
      await files.remove(mediaAsset.id).catch(() => {});
      if (recorded) await records.remove(mediaAsset.id).catch(() => {});
      if (isStorageQuotaExceededError({ error }) && !(error instanceof StorageQuotaExceededError)) {
        throw new StorageQuotaExceededError({ requiredBytes: file.size });
      }
      throw storageWriteFailure(error);
    }
  }

  /** Fails unless the stored record of a medium is there and names the size of its file. */
  private async checkMediaRecord(projectId: string, id: string, file: File): Promise<void> {
    const record = await this.mediaRecords(projectId).get(id);
    if (!record || record.size !== file.size) throw await incompleteCopyFailure(`${id} 的记录`, file.size, record?.size ?? 0);
  }

  /** Rewrites only the record of a stored asset (its file stays as it is). */
  async saveMediaRecord({ projectId, mediaAsset, file }: { projectId: string; mediaAsset: StoredMediaAsset; file: File }): Promise<void> {
    await ensureStoreWritable();
    await this.mediaRecords(projectId).set({ key: mediaAsset.id, value: toMediaAssetData(mediaAsset, file) });
    await this.checkMediaRecord(projectId, mediaAsset.id, file);
  }

  async loadMediaAsset({ projectId, id }: { projectId: string; id: string }): Promise<StoredMediaAsset | null> {
    const [file, record] = await Promise.all([this.mediaFiles(projectId).get(id), this.mediaRecords(projectId).get(id)]);
    if (!file || !record) return null;
    return fromMediaAssetData(record, file, await this.objectUrlFor(record, file));
  }

  private async objectUrlFor(record: MediaAssetData, file: File): Promise<string> {
    if (record.type === 'image' && file.type === '') {
      try {
        const text = await file.text();
        if (text.trim().startsWith('<svg')) return this.createObjectUrl(new Blob([text], { type: 'image/svg+xml' }));
      } catch {
        // fall back to the file itself
      }
    }
    return this.createObjectUrl(file);
  }

  /**
   * The project's stored media, read one by one: an asset whose record or bytes cannot be read is
   * left out and its error kept, so one unreadable store never hides the others. When the list of
   * records itself cannot be read, no asset loads and that error is kept.
   */
  async loadProjectMediaAssets({ projectId }: { projectId: string }): Promise<{ assets: StoredMediaAsset[]; errors: unknown[] }> {
    const assets: StoredMediaAsset[] = [];
    const errors: unknown[] = [];
    let keys: string[] = [];
    try {
      keys = await this.mediaRecords(projectId).list();
    } catch (error) {
      errors.push(error);
    }
    for (const id of keys) {
      try {
        const asset = await this.loadMediaAsset({ projectId, id });
        if (asset) assets.push(asset);
      } catch (error) {
        errors.push(error);
      }
    }
    return { assets, errors };
  }

  async loadAllMediaAssets({ projectId }: { projectId: string }): Promise<StoredMediaAsset[]> {
    const keys = await this.mediaRecords(projectId).list();
    const assets: StoredMediaAsset[] = [];
    for (const id of keys) {
      const asset = await this.loadMediaAsset({ projectId, id });
      if (asset) assets.push(asset);
    }
    return assets;
  }

  async deleteMediaAsset({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    await this.mediaFiles(projectId).remove(id);
    await this.mediaRecords(projectId).remove(id);
  }

  /** Deletes the record of an asset and keeps its bytes (see `deleteMediaFile`). */
  async deleteMediaRecord({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    await this.mediaRecords(projectId).remove(id);
  }

  async deleteMediaFile({ projectId, id }: { projectId: string; id: string }): Promise<void> {
    await this.mediaFiles(projectId).remove(id);
  }

  /** The ids of a project's stored media records. */
  async mediaRecordIds({ projectId }: { projectId: string }): Promise<string[]> {
    return this.mediaRecords(projectId).list();
  }

  /** The ids of a project's media stored with both their record and their bytes. */
  async storedMediaIds({ projectId }: { projectId: string }): Promise<ReadonlySet<string>> {
    const [files, records] = await Promise.all([this.mediaFiles(projectId).list(), this.mediaRecords(projectId).list()]);
    const kept = new Set(files);
    return new Set(records.filter((id) => kept.has(id)));
  }

  /** Stored files of a project that no media record refers to. */
  async listOrphanMediaFiles({ projectId }: { projectId: string }): Promise<string[]> {
    const [files, records] = await Promise.all([this.mediaFiles(projectId).list(), this.mediaRecords(projectId).list()]);
    const known = new Set(records);
    return files.filter((id) => !known.has(id));
  }

  /**
   * Deletes everything a deleted project kept beside its record, once the record is gone: its
   * media files' folder and both its databases (deleting a database is also what lets the storage
   * process let go of it). What stays is swept at a later start (`sweepLeftovers`).
   */
  async deleteProjectStorage({ projectId }: { projectId: string }): Promise<void> {
    await removeProjectStorage(projectId, await this.getRoot());
  }

  /**
   * Removes, once per page, what projects without a record left beside it (see `sweepLeftovers`);
   * a failure is logged. Answers the ids of the projects swept.
   */
  sweepLeftovers(): Promise<string[]> {
    this.leftoversSweep ??= (async () => {
      try {
        return await sweepLeftovers({ root: await this.getRoot(), storedIds: () => this.projects.list() });
      } catch (error) {
        console.error('Failed to remove what deleted projects left:', error);
        return [];
      }
    })();
    return this.leftoversSweep;
  }

  async deleteProjectMedia({ projectId }: { projectId: string }): Promise<void> {
    await this.mediaRecords(projectId).clear();
    await this.mediaFiles(projectId).clear();
  }

  async getProjectStorageInfo({ projectId }: { projectId: string }): Promise<{ mediaItems: number }> {
    return { mediaItems: (await this.mediaRecords(projectId).list()).length };
  }

  // Capacity

  /** Whether a file of `size` bytes fits: in the browser's quota and, inside the desktop shell, on the profile's disk. */
  async canStoreFile({ size }: { size: number }): Promise<StorageCapacityCheckResult> {
    const room = await readStorageRoom();
    return evaluateStorageCapacity({ requiredBytes: size, quotaStatus: { ...room.quota, availableBytes: room.availableBytes } });
  }

  isQuotaExceededError({ error }: { error: unknown }): boolean {
    return isStorageQuotaExceededError({ error });
  }

  async getStorageInfo(): Promise<{ projects: number; isOPFSSupported: boolean; isIndexedDBSupported: boolean }> {
    return {
      projects: (await this.projects.list()).length,
      isOPFSSupported: this.isOPFSSupported(),
      isIndexedDBSupported: this.isIndexedDBSupported(),
    };
  }

  isOPFSSupported(): boolean {
    return typeof navigator !== 'undefined' && !!navigator.storage && typeof navigator.storage.getDirectory === 'function';
  }

  isIndexedDBSupported(): boolean {
    return typeof indexedDB !== 'undefined';
  }

  isFullySupported(): boolean {
    return this.isOPFSSupported() && this.isIndexedDBSupported();
  }

  deleteDatabase({ dbName }: { dbName: string }): Promise<void> {
    return deleteDatabase({ dbName });
  }
}

export const storageService = new StorageService();
