/** The saved projects list the projects page shows: its reads and their failure, its entries, its search and order. */
import type { TProjectMetadata } from '@/model/project/types';
import type { StorageService } from '../storage/storage-service';
import { messageOf } from './project-errors';

export type SortKey = 'createdAt' | 'updatedAt' | 'name' | 'duration';
export type SortOption = `${SortKey}-${'asc' | 'desc'}`;

/** The reason of a failed read of the projects list that names none. */
const LIST_FAILED_TEXT = '读取项目列表失败';

function sameMetadata(a: TProjectMetadata, b: TProjectMetadata): boolean {
  return (
    a.id === b.id &&
    a.name === b.name &&
    a.thumbnail === b.thumbnail &&
    a.duration === b.duration &&
    a.createdAt.getTime() === b.createdAt.getTime() &&
    a.updatedAt.getTime() === b.updatedAt.getTime()
  );
}

function sameMetadataList(a: ReadonlyArray<TProjectMetadata>, b: ReadonlyArray<TProjectMetadata>): boolean {
  return a.length === b.length && a.every((entry, i) => sameMetadata(entry, b[i]));
}

export class ProjectList {
  private saved: TProjectMetadata[] = [];
  private loading = true;
  private initialized = false;
  private failure: unknown = null;
  private readonly invalidIds = new Set<string>();

  constructor(
    private readonly storage: StorageService,
    private readonly lifecycle: {
      /** The lifecycle's one migration run, which every read waits for. */
      runMigrations(): Promise<void>;
      /** Tells the lifecycle's listeners. */
      notify(): void;
      /** Removes, once per page, what deleted projects and failed media writes left (EditorStorage.sweepLeftovers). */
      sweepLeftovers(): Promise<unknown>;
    },
  ) {}

  getAll(): ReadonlyArray<TProjectMetadata> {
    return this.saved;
  }
  includes(id: string): boolean {
    return this.saved.some((p) => p.id === id);
  }
  getIsLoading(): boolean {
    return this.loading;
  }
  getIsInitialized(): boolean {
    return this.initialized;
  }
  /** Why the last read failed, in words; null once a read succeeds. */
  getLoadError(): string | null {
    return this.failure === null ? null : messageOf(this.failure, LIST_FAILED_TEXT);
  }
  /** The failure of the last read (with its code, when it has one); null once a read succeeds. */
  getLoadFailure(): unknown {
    return this.failure;
  }

  /**
   * Reads the list again. A read that finds the list as it was keeps the old list and tells no
   * listener: agents list projects many times a second, and each notification re-renders the
   * projects page. A failed read is logged and kept (`getLoadFailure`): the list then stands for
   * nothing, and nobody is told it is empty. The first read that succeeds starts the sweep of what
   * deleted projects left beside their records and failed media writes left in live projects.
   */
  async load(): Promise<void> {
    const settled = this.initialized && !this.loading;
    let changed = true;
    try {
      await this.lifecycle.runMigrations();
      const loaded = await this.storage.loadAllProjectsMetadata();
      changed = !sameMetadataList(this.saved, loaded);
      if (changed) this.saved = loaded;
      if (this.failure !== null) {
        this.failure = null;
        changed = true;
      }
      void this.lifecycle.sweepLeftovers();
    } catch (error) {
      console.error('Failed to load projects:', error);
      this.failure = error;
    } finally {
      this.loading = false;
      this.initialized = true;
      if (changed || !settled) this.lifecycle.notify();
    }
  }

  /** An open before the list's first read shows as the list loading, until it ends; answers whether it does. */
  openStarting(): boolean {
    if (this.initialized) return false;
    this.loading = true;
    return true;
  }
  openEnded(): void {
    this.loading = false;
  }

  /** Puts the project's entry in the list; an entry that already reads the same tells nobody. */
  upsert(metadata: TProjectMetadata): void {
    const index = this.saved.findIndex((p) => p.id === metadata.id);
    const duration = metadata.duration ?? 0;
    const entry = { ...metadata, duration };
    if (index >= 0 && sameMetadata(this.saved[index], entry)) return;
    this.saved = index >= 0 ? this.saved.map((p, i) => (i === index ? entry : p)) : [entry, ...this.saved];
    this.lifecycle.notify();
  }

  remove(id: string): void {
    this.saved = this.saved.filter((p) => p.id !== id);
    this.lifecycle.notify();
  }

  filteredAndSorted({ searchQuery, sortOption }: { searchQuery: string; sortOption: SortOption }): TProjectMetadata[] {
    const query = searchQuery.toLowerCase();
    const filtered = this.saved.filter((p) => p.name.toLowerCase().includes(query));
    const [key, order] = sortOption.split('-') as [SortKey, 'asc' | 'desc'];
    const value = (p: TProjectMetadata): number | string => {
      const v = p[key];
      return v instanceof Date ? v.getTime() : v;
    };
    return filtered
      .map((p, index) => ({ p, index }))
      .sort((a, b) => {
        const x = value(a.p);
        const y = value(b.p);
        const cmp = x < y ? -1 : x > y ? 1 : 0;
        return (order === 'desc' ? -cmp : cmp) || a.index - b.index;
      })
      .map(({ p }) => p);
  }

  isInvalid(id: string): boolean {
    return this.invalidIds.has(id);
  }
  markInvalid(id: string): void {
    this.invalidIds.add(id);
    this.lifecycle.notify();
  }
  clearInvalid(): void {
    this.invalidIds.clear();
    this.lifecycle.notify();
  }
}
