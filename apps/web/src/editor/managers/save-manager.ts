import type { EditorCore } from '@/editor/core/editor-core';
import { STORAGE_SAVE_FAILED_TOAST, storageFailureToast } from '@/editor/storage/storage-failure';

export const SAVE_DEBOUNCE_MS = 800;
/** Retries after a failed save wait longer each time, up to this limit. */
export const MAX_SAVE_RETRY_DELAY_MS = 30_000;
export const SAVE_FAILED_TOAST = STORAGE_SAVE_FAILED_TOAST;
/** How long a flush waits for a project load or a storage migration to let it save. */
export const FLUSH_WAIT_LIMIT_MS = 60_000;
export const FLUSH_HELD_BACK_ERROR = 'The project was not saved: a project load or a storage migration is still running';

/**
 * Writes the open project after a quiet period, one save at a time. A failed save leaves the
 * project dirty and is retried; the user is told once per run of failures.
 */
export class SaveManager {
  private paused = false;
  private saving = false;
  private pending = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private subscriptions: Array<() => void> = [];
  private started = false;
  private failures = 0;
  private lastError: unknown = null;
  private current: Promise<void> | null = null;
  private waiters: Array<() => void> = [];
  private projectWatch: (() => void) | null = null;

  constructor(
    private readonly editor: EditorCore,
    private readonly debounceMs = SAVE_DEBOUNCE_MS,
  ) {}

  start(): void {
    if (this.started) return;
    this.started = true;
    const mark = () => this.markDirty();
    this.subscriptions = [this.editor.scenes.subscribe(mark), this.editor.timeline.subscribe(mark)];
  }

  stop(): void {
    for (const unsubscribe of this.subscriptions) unsubscribe();
    this.subscriptions = [];
    this.started = false;
    this.clearTimer();
  }

  markDirty({ force = false }: { force?: boolean } = {}): void {
    if (this.paused && !force) return;
    this.pending = true;
    this.queue();
  }

  /**
   * Saves now; resolves when the pending changes are stored and rejects when the save failed.
   * While saving is held back (paused during a load, a project loading, migrations running) the
   * save waits until it may run, so a resolved flush always means written.
   */
  async flush(): Promise<void> {
    this.pending = true;
    this.clearTimer();
    do {
      await this.untilWritable();
      if (this.current) await this.current.catch(() => {});
    } while (this.isHeldBack());
    this.lastError = null;
    await this.save();
    if (this.lastError !== null) throw this.lastError;
  }

  pause(): void {
    this.paused = true;
  }

  resume(): void {
    this.paused = false;
    if (this.pending) this.queue();
    this.wakeWaiters();
  }

  private isHeldBack(): boolean {
    const project = this.editor.project;
    return this.paused || project.getIsLoading() || project.getMigrationState().isMigrating;
  }

  /**
   * Resolves once saving is neither paused nor held back by a load or a migration; rejects with
   * FLUSH_HELD_BACK_ERROR when that lasts longer than FLUSH_WAIT_LIMIT_MS.
   */
  private untilWritable(): Promise<void> {
    if (!this.isHeldBack()) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== wake);
        reject(new Error(FLUSH_HELD_BACK_ERROR));
      }, FLUSH_WAIT_LIMIT_MS);
      const wake = () => {
        clearTimeout(timer);
        resolve();
      };
      this.waiters.push(wake);
      if (!this.projectWatch) this.projectWatch = this.editor.project.subscribe(() => this.wakeWaiters());
    });
  }

  private wakeWaiters(): void {
    if (this.waiters.length === 0 || this.isHeldBack()) return;
    const waiters = this.waiters;
    this.waiters = [];
    this.projectWatch?.();
    this.projectWatch = null;
    for (const resolve of waiters) resolve();
  }

  discardPending(): void {
    this.pending = false;
    this.clearTimer();
  }

  /** True while a change the stored project lacks waits to be written, or a save runs. */
  getIsDirty(): boolean {
    return (this.pending && this.editor.project.changeSinceStored() !== 'none') || this.saving;
  }

  private queue(delay = this.debounceMs): void {
    if (this.saving) return;
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.save();
    }, delay);
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private save(): Promise<void> {
    if (this.saving || !this.pending || this.paused) return this.current ?? Promise.resolve();
    const project = this.editor.project;
    if (project.getIsLoading() || project.getMigrationState().isMigrating) {
      this.queue();
      return Promise.resolve();
    }
    if (!project.getActiveOrNull()) {
      this.pending = false;
      return Promise.resolve();
    }
    this.pending = false;
    this.saving = true;
    this.current = this.run();
    return this.current;
  }

  private async run(): Promise<void> {
    try {
      await this.editor.project.saveCurrentProject();
      this.failures = 0;
      this.lastError = null;
    } catch (error) {
      this.lastError = error;
      this.pending = true;
      this.failures += 1;
      if (this.failures === 1) {
        // A full or read-only disk is named with what to do; any other failure shows its reason.
        const { title, description } = storageFailureToast(error);
        this.editor.services.toast.error(title, description !== undefined ? { description } : undefined);
      }
    } finally {
      this.saving = false;
      this.current = null;
    }
    if (this.pending) {
      const delay = this.failures > 0 ? Math.min(this.debounceMs * 2 ** this.failures, MAX_SAVE_RETRY_DELAY_MS) : this.debounceMs;
      this.queue(delay);
    }
  }
}
