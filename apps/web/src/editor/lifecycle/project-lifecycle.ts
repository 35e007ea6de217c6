/** The project lifecycle of the page: the one door for listing, opening, creating, saving, exporting and removing projects. */
import { getRaisedProjectFpsForImportedMedia, type FrameRate } from '@/base/fps/utils';
import type { EditorCore } from '@/editor/core/editor-core';
import type { GivingWay } from '@/editor/core/interaction';
import { Emitter } from '@/editor/core/emitter';
import { getTimelineViewState } from '@/model/project/scenes';
import type { TProjectMetadata, TTimelineViewState } from '@/model/project/types';
import type { MediaAsset } from '@/model/timeline/types';
import type { EditorStorage } from '../storage/editor-storage';
import type { StorageService } from '../storage/storage-service';
import { CardPicture } from './card-picture';
import { exitRefusalReason, leaveOpenProject, type ExitReadiness } from './exit';
import { ExportRun, type ExportState } from './export-state';
import { HeldFiles } from './held-files';
import type { MediaLibrary } from './media-library';
import { ProjectCatalogue } from './project-catalogue';
import { ProjectList, type SortOption } from './project-list';
import { GESTURE_WAIT_MS, ProjectSwitch, type AgentsWait, type LifecycleHooks } from './project-switch';
import type { ExportOptions, ExportResult, RendererActions } from './renderer-actions';
import { closedEditsParts, type SwitchEnded } from './switch-ended';
import { editsNotKeptText } from '@/base/i18n/messages';
import { zh } from '@/base/i18n/zh';

export { ProjectNameError, ProjectNotFoundError } from './project-errors';
export { DELETE_FAILED_TOAST, parseNumberedName, RENAME_FAILED_TOAST } from './project-catalogue';
export { GESTURE_CANCELLED_TEXT, GESTURE_WAIT_MS, MEDIA_LOAD_FAILED_TOAST, SWITCH_WORK_MS, SwitchTooSlowError, type LifecycleHooks } from './project-switch';
export type { ExportState } from './export-state';
export type { SortKey, SortOption } from './project-list';

/**
 * The project lifecycle of the page: the saved projects list, opening, creating, saving, renaming,
 * duplicating and deleting projects, the one shared migration run and the export state. It drives
 * the editor core's project, scenes, media and save managers. Each concern is a part of its own
 * (the list, the switch, the catalogue, the held files, the export run); this is their one face.
 */
export class ProjectLifecycle extends Emitter {
  private readonly list: ProjectList;
  private readonly exportRun: ExportRun;
  private readonly card: CardPicture;
  private readonly held: HeldFiles;
  private readonly catalogue: ProjectCatalogue;
  private readonly switcher: ProjectSwitch;
  /** The open project given up by 退出项目 (`prepareExit`) until it is closed. */
  private exiting: GivingWay | null = null;
  /** How long a switch waits for a gesture under way (tests shorten it). */
  gestureWaitMs = GESTURE_WAIT_MS;

  constructor(
    private readonly editor: EditorCore,
    private readonly storage: StorageService,
    editorStorage: EditorStorage,
    media: MediaLibrary,
    renderer: RendererActions,
    hooks: LifecycleHooks = {},
  ) {
    super();
    this.list = new ProjectList(storage, {
      runMigrations: () => this.runMigrations(),
      notify: () => this.notify(),
      sweepLeftovers: () => editorStorage.sweepLeftovers(),
    });
    this.exportRun = new ExportRun(renderer);
    this.card = new CardPicture(editor, renderer, {
      store: (thumbnail) => this.updateThumbnail({ thumbnail }),
      isExporting: () => this.exportRun.get().isExporting,
    });
    this.held = new HeldFiles(editor, editorStorage, media, this.card, () => this.notify());
    this.catalogue = new ProjectCatalogue(editor, storage, editorStorage, this.list, this.held);
    this.switcher = new ProjectSwitch(editor, storage, media, this.card, this.list, this.held, hooks, {
      gestureWaitMs: () => this.gestureWaitMs,
      runMigrations: () => this.runMigrations(),
      loadAllProjects: () => this.loadAllProjects(),
      notify: () => this.notify(),
    });
    storage.onMigrationProgress = (progress) => {
      this.editor.project.setMigrationState(progress);
      this.notify();
    };
    // Saves of the open project (autosaves after edits, agents' edits included) reach the saved
    // projects list, so a card shows the duration and time that storage holds.
    editor.project.subscribe(() => this.syncActiveMetadata());
    editor.timeline.subscribe(() => this.card.edited());
  }

  private syncActiveMetadata(): void {
    const active = this.editor.project.getActiveOrNull();
    if (!active) return;
    if (this.list.includes(active.metadata.id)) this.list.upsert(active.metadata);
  }

  getSavedProjects(): ReadonlyArray<TProjectMetadata> {
    return this.list.getAll();
  }
  getIsLoading(): boolean {
    return this.list.getIsLoading();
  }
  getIsInitialized(): boolean {
    return this.list.getIsInitialized();
  }
  /** Why the last read of the saved projects list failed, in words; null once a read succeeds. */
  getLoadError(): string | null {
    return this.list.getLoadError();
  }
  /** The failure of the last read of the saved projects list (with its code, when it has one); null once a read succeeds. */
  getLoadFailure(): unknown {
    return this.list.getLoadFailure();
  }

  /** Runs the migrations once per page; later callers wait for the same run. */
  async runMigrations(): Promise<void> {
    try {
      await this.storage.ensureMigrations();
    } catch (error) {
      console.error('Failed to run migrations:', error);
    }
  }

  /** Reads the saved projects list again (see `ProjectList.load`). */
  loadAllProjects(): Promise<void> {
    return this.list.load();
  }

  /** Creates a project and opens it, after the switches asked for before it (see `ProjectSwitch.createNewProject`). */
  createNewProject(args: { name: string; onEnded?: (ended: SwitchEnded) => void } & AgentsWait): Promise<string> {
    return this.switcher.createNewProject(args);
  }

  /** Opens a project, after the switches asked for before it (see `ProjectSwitch.loadProject`). */
  loadProject(args: { id: string; onMediaLoaded?: () => void; onEnded?: (ended: SwitchEnded) => void; keepIfOpen?: boolean } & AgentsWait): Promise<TProjectMetadata> {
    return this.switcher.loadProject(args);
  }

  /** Opens a project only when none is open (see `ProjectSwitch.openUnlessOpen`). */
  openUnlessOpen(choose: (saved: ReadonlyArray<TProjectMetadata>) => { id: string } | { name: string }): Promise<void> {
    return this.switcher.openUnlessOpen(choose);
  }

  /** Writes the open project; failures are logged, not passed on. */
  async saveCurrentProject(): Promise<void> {
    if (!this.editor.project.getActiveOrNull()) return;
    try {
      await this.editor.project.saveCurrentProject();
      const active = this.editor.project.getActiveOrNull();
      if (active) this.list.upsert(active.metadata);
    } catch (error) {
      console.error('Failed to save project:', error);
    }
  }

  /** Deletes projects (see `ProjectCatalogue.deleteProjects`). */
  deleteProjects(args: { ids: ReadonlyArray<string> }): Promise<void> {
    return this.catalogue.deleteProjects(args);
  }

  /**
   * The media go first, while the list still names them: their decoders (one stuck on a decode
   * that never came back included), decoded frames and object URLs are let go, so the project
   * opens afresh next time. A field still open (退出项目's save commits and closes them all, so
   * only when the person chose to leave without saving) is closed writing nothing, and the person
   * is told.
   */
  closeProject(): void {
    const open = this.editor.drafts.dropAll();
    if (open.length > 0) this.editor.services.toast.info?.(editsNotKeptText(open));
    this.held.closeOpen({ sweep: true });
    this.exiting?.gone();
    this.exiting = null;
  }

  /** Renames a project (see `ProjectCatalogue.renameProject`). */
  renameProject(args: { id: string; name: string }): Promise<void> {
    return this.catalogue.renameProject(args);
  }

  duplicateProjects(args: { ids: ReadonlyArray<string> }): Promise<string[]> {
    return this.catalogue.duplicateProjects(args);
  }

  ratchetFpsForImportedMedia({ importedAssets }: { importedAssets: ReadonlyArray<MediaAsset> }): FrameRate | null {
    const active = this.editor.project.getActiveOrNull();
    if (!active) return null;
    const raised = getRaisedProjectFpsForImportedMedia({ currentFps: active.settings.fps, importedAssets });
    if (raised) this.editor.project.updateSettings({ settings: { fps: raised }, pushHistory: false });
    return raised;
  }

  /** A new card picture is no edit: the project keeps its place in the list (its `updatedAt`). */
  updateThumbnail({ thumbnail }: { thumbnail: string }): void {
    const active = this.editor.project.getActiveOrNull();
    if (!active) return;
    const metadata = { ...active.metadata, thumbnail };
    this.editor.project.setActiveProject({ project: { ...active, metadata } });
    this.list.upsert(metadata);
    this.editor.save.markDirty();
  }

  /** The open project's timeline view state, or the defaults. */
  getTimelineViewState(): TTimelineViewState {
    const active = this.editor.project.getActiveOrNull();
    return getTimelineViewState(active ?? {});
  }

  setTimelineViewState({ viewState }: { viewState: TTimelineViewState }): void {
    const active = this.editor.project.getActiveOrNull();
    if (!active) return;
    this.editor.project.setActiveProject({ project: { ...active, timelineViewState: viewState } });
    this.editor.save.markDirty();
    this.notify();
  }

  /**
   * Readies the open project for leaving: past the editor's gate, as a switch (see
   * `ProjectSwitch.leaveForExit`), then its drafts committed as they stand, its save and its card
   * picture (exit.ts); never waits unbounded. Stored, the project stays given up until
   * `closeProject`, and the person is told what became of the fields committed or dropped. Not
   * stored (its save refused or unfinished), it is given back (agents' writes and media coming in
   * land in it again) and stays open with every edit, and the answer says why; what closing the
   * fields dropped is told all the same.
   */
  async prepareExit(): Promise<ExitReadiness> {
    this.exiting?.stay();
    this.exiting = await this.switcher.leaveForExit();
    let readiness: ExitReadiness;
    try {
      readiness = await leaveOpenProject(this.editor, this.card);
    } catch (error) {
      console.error('Readying the project for leaving failed:', error);
      readiness = { stored: false, reason: exitRefusalReason(error), closed: { kept: [], dropped: [] } };
    }
    // The name as the fields left it (the header's may have renamed the project).
    const name = this.editor.project.getActiveOrNull()?.metadata.name;
    const parts = closedEditsParts(readiness.closed, { stored: readiness.stored });
    if (parts.length > 0) this.editor.services.toast.info?.([readiness.stored ? `${zh.leftProject}「${name}」` : zh.exitNotSavedTitle, ...parts].join('，'));
    if (!readiness.stored) {
      this.exiting?.stay();
      this.exiting = null;
    }
    return readiness;
  }

  getFilteredAndSortedProjects(args: { searchQuery: string; sortOption: SortOption }): TProjectMetadata[] {
    return this.list.filteredAndSorted(args);
  }

  isInvalidProjectId(id: string): boolean {
    return this.list.isInvalid(id);
  }
  markProjectIdAsInvalid(id: string): void {
    this.list.markInvalid(id);
  }
  clearInvalidProjectIds(): void {
    this.list.clearInvalid();
  }

  /** Exports the open project; `signal`, when aborted, stops this export only (`cancelExport` stops whichever runs). */
  export(args: { options: ExportOptions; signal?: AbortSignal }): Promise<ExportResult> {
    return this.exportRun.export(args);
  }

  cancelExport(): void {
    this.exportRun.cancel();
  }
  clearExportState(): void {
    this.exportRun.clear();
  }
  getExportState(): ExportState {
    return this.exportRun.get();
  }

  /** Calls `listener` on every change of the export state, each progress report included; returns the unsubscribe. */
  subscribeExport(listener: () => void): () => void {
    return this.exportRun.subscribe(listener);
  }
}
