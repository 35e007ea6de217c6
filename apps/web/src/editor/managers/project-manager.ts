import type { EditorCore } from '@/editor/core/editor-core';
import { Emitter } from '@/editor/core/emitter';
import { buildNewProject, getProjectDurationFromScenes } from '@/model/project/scenes';
import type { TProject, TProjectSettings, TScene } from '@/model/project/types';
import { deepFreeze } from '@/base/utils/freeze';
import { applyCommand } from '@/editor/commands/command';
import { UpdateProjectSettingsCommand } from '@/editor/commands/project/update-project-settings';

export interface MigrationState {
  readonly isMigrating: boolean;
  readonly fromVersion: number | null;
  readonly toVersion: number | null;
  readonly projectName: string | null;
}

/**
 * What a save of the open project would change in its stored record: nothing; only what it looks
 * like in lists and the timeline (its card picture, the timeline's zoom and scroll); or the project
 * itself (its scenes, settings, name, format).
 */
export type ProjectChange = 'none' | 'presentation' | 'content';

/** The open project as its stored record holds it, for telling what a save would change. */
interface StoredProject {
  readonly id: string;
  readonly scenes: ReadonlyArray<TScene>;
  readonly content: string;
  readonly presentation: string;
  readonly updatedAt: Date;
}

const contentOf = (project: TProject): string =>
  JSON.stringify([project.metadata.name, project.currentSceneId, project.version, project.settings]);
const presentationOf = (project: TProject): string => JSON.stringify([project.metadata.thumbnail ?? null, project.timelineViewState ?? null]);

/**
 * The open project. Opening, creating or closing a project replaces the editor's per-project state:
 * the undo history and the element clipboard never outlive the project they were made in.
 */
export class ProjectManager extends Emitter {
  private active: TProject | null = null;
  private stored: StoredProject | null = null;
  private isLoading = false;
  private migration: MigrationState = { isMigrating: false, fromVersion: null, toVersion: null, projectName: null };

  constructor(private readonly editor: EditorCore) {
    super();
  }

  getActive(): TProject {
    if (!this.active) throw new Error('No active project');
    return this.active;
  }

  getActiveOrNull(): TProject | null {
    return this.active;
  }

  /** The open project's settings with what the preview sessions show over them (a background colour being dragged). */
  getPreviewSettings(): TProjectSettings | null {
    return this.active && this.editor.interaction.previewSettings(this.active.settings);
  }

  /** What the preview sessions show changed: the settings' readers read them again. */
  previewChanged(): void {
    this.notify();
  }

  setActiveProject({ project }: { project: TProject | null }): void {
    const previousId = this.active?.metadata.id ?? null;
    this.active = project ? deepFreeze(project) : null;
    if ((project?.metadata.id ?? null) !== previousId) {
      this.forgetProjectState();
      this.stored = null;
    }
    this.notify();
  }

  /**
   * Notes `project` (with `scenes`, its scene list as stored) as what storage holds for the open
   * project: saves compare against it. Unnoted, the open project counts as not stored.
   */
  noteStored({ project, scenes = project.scenes }: { project: TProject; scenes?: ReadonlyArray<TScene> }): void {
    if (this.active?.metadata.id !== project.metadata.id) return;
    this.stored = { id: project.metadata.id, scenes, content: contentOf(project), presentation: presentationOf(project), updatedAt: project.metadata.updatedAt };
  }

  /** What writing the open project now would change in its stored record ('content' when none is noted). */
  changeSinceStored(): ProjectChange {
    const project = this.active;
    const stored = this.stored;
    if (!project) return 'none';
    if (!stored || stored.id !== project.metadata.id) return 'content';
    const scenes = this.editor.scenes.getScenes();
    const sameScenes = scenes.length === stored.scenes.length && scenes.every((scene, i) => scene === stored.scenes[i]);
    if (!sameScenes || contentOf(project) !== stored.content) return 'content';
    return presentationOf(project) !== stored.presentation ? 'presentation' : 'none';
  }

  /** Makes a project the open one and loads its scenes. */
  openProject({ project }: { project: TProject }): void {
    this.setActiveProject({ project });
    // Even a reopened project starts without history: its stored tracks may differ from the entries'.
    this.forgetProjectState();
    this.editor.scenes.initializeScenes({ scenes: project.scenes, currentSceneId: project.currentSceneId });
  }

  /** Opens a new project (`project`, when it was built, and stored, beforehand) with no media. */
  createNewProject({ name, project = buildNewProject({ name }) }: { name: string; project?: TProject }): string {
    this.editor.media.setAssets({ assets: [] });
    this.openProject({ project });
    return project.metadata.id;
  }

  closeProject(): void {
    this.setActiveProject({ project: null });
    this.editor.save.discardPending();
    this.editor.media.setAssets({ assets: [] });
    this.editor.scenes.clearScenes();
  }

  getIsLoading(): boolean {
    return this.isLoading;
  }

  setIsLoading(isLoading: boolean): void {
    this.isLoading = isLoading;
    this.notify();
  }

  getMigrationState(): MigrationState {
    return this.migration;
  }

  setMigrationState(state: MigrationState): void {
    this.migration = state;
    this.notify();
  }

  /**
   * Writes the open project with its current scenes; a storage failure is passed on to the caller.
   * Nothing is written when the stored record already holds it. A change of the project itself
   * moves its `updatedAt` (the projects list's order) to now; a new card picture or timeline view
   * alone is written under the stored `updatedAt`, so the list keeps its order.
   */
  async saveCurrentProject(): Promise<void> {
    const project = this.active;
    if (!project) return;
    const change = this.changeSinceStored();
    if (change === 'none') return;
    const scenes = this.editor.scenes.getScenes();
    const updatedAt = change === 'presentation' && this.stored ? this.stored.updatedAt : new Date();
    const next = deepFreeze({
      ...project,
      scenes,
      metadata: { ...project.metadata, duration: getProjectDurationFromScenes({ scenes }), updatedAt },
    });
    try {
      await this.editor.services.storage.saveProject({ project: next });
    } catch (error) {
      console.error('Failed to save project:', error);
      throw error;
    }
    // Keep edits that arrived while the write was in flight; the saved duration and time are the
    // stored record's, so the open project reports what the list of stored projects reports.
    if (this.active?.metadata.id === next.metadata.id) {
      const { duration } = next.metadata;
      this.active = deepFreeze({ ...this.active, metadata: { ...this.active.metadata, duration, updatedAt } });
      this.noteStored({ project: next, scenes });
      this.notify();
    }
  }

  updateSettings({ settings, pushHistory = true }: { settings: Partial<TProjectSettings>; pushHistory?: boolean }): void {
    if (!this.active) return;
    const command = new UpdateProjectSettingsCommand(settings);
    if (pushHistory) this.editor.command.execute({ command });
    else this.editor.interaction.whenWritable(() => void applyCommand(this.editor, command));
  }

  markDirty({ force = false }: { force?: boolean } = {}): void {
    this.editor.save.markDirty({ force });
  }

  private forgetProjectState(): void {
    this.editor.command.clear();
    this.editor.clipboard.clear();
  }
}
