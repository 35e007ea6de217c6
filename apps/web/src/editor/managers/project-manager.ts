import type { EditorCore } from '@/editor/core/editor-core';
import { Emitter } from '@/editor/core/emitter';
import { buildNewProject, getProjectDurationFromScenes } from '@/model/project/scenes';
import type { TProject, TProjectSettings } from '@/model/project/types';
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
 * The open project. Opening, creating or closing a project replaces the editor's per-project state:
 * the undo history and the element clipboard never outlive the project they were made in.
 */
export class ProjectManager extends Emitter {
  private active: TProject | null = null;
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

  setActiveProject({ project }: { project: TProject | null }): void {
    const previousId = this.active?.metadata.id ?? null;
    this.active = project ? deepFreeze(project) : null;
    if ((project?.metadata.id ?? null) !== previousId) this.forgetProjectState();
    this.notify();
  }

  /** Makes a project the open one and loads its scenes. */
  openProject({ project }: { project: TProject }): void {
    this.setActiveProject({ project });
    // Even a reopened project starts without history: its stored tracks may differ from the entries'.
    this.forgetProjectState();
    this.editor.scenes.initializeScenes({ scenes: project.scenes, currentSceneId: project.currentSceneId });
  }

  createNewProject({ name }: { name: string }): string {
    const project = buildNewProject({ name });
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

  /** Writes the open project with its current scenes; a storage failure is passed on to the caller. */
  async saveCurrentProject(): Promise<void> {
    const project = this.active;
    if (!project) return;
    const scenes = this.editor.scenes.getScenes();
    const next = deepFreeze({
      ...project,
      scenes,
      metadata: { ...project.metadata, duration: getProjectDurationFromScenes({ scenes }), updatedAt: new Date() },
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
      const { duration, updatedAt } = next.metadata;
      this.active = deepFreeze({ ...this.active, metadata: { ...this.active.metadata, duration, updatedAt } });
      this.notify();
    }
  }

  updateSettings({ settings, pushHistory = true }: { settings: Partial<TProjectSettings>; pushHistory?: boolean }): void {
    if (!this.active) return;
    const command = new UpdateProjectSettingsCommand(settings);
    if (pushHistory) this.editor.command.execute({ command });
    else applyCommand(this.editor, command);
  }

  markDirty({ force = false }: { force?: boolean } = {}): void {
    this.editor.save.markDirty({ force });
  }

  private forgetProjectState(): void {
    this.editor.command.clear();
    this.editor.clipboard.clear();
  }
}
