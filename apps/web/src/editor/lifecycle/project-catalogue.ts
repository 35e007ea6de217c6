/** The operations on stored projects as the list shows them: renaming, duplicating and deleting. */
import type { EditorCore } from '@/editor/core/editor-core';
import { isBlankProjectName, numberedProjectName } from '@/model/project/project-name';
import type { TProject } from '@/model/project/types';
import { generateUUID } from '@/base/utils/uuid';
import type { EditorStorage } from '../storage/editor-storage';
import type { StorageService } from '../storage/storage-service';
import type { HeldFiles } from './held-files';
import { messageOf, projectNameError, ProjectNotFoundError } from './project-errors';
import type { ProjectList } from './project-list';

export const RENAME_FAILED_TOAST = '重命名项目失败';
export const DELETE_FAILED_TOAST = '删除项目失败';

/** "(3) Clip" → base "Clip", number 3; any other name is its own base without a number. */
export function parseNumberedName(name: string): { base: string; number: number | null } {
  const match = /^\((\d+)\)\s+([\s\S]*)$/.exec(name);
  return match ? { base: match[2], number: Number(match[1]) } : { base: name, number: null };
}

export class ProjectCatalogue {
  constructor(
    private readonly editor: EditorCore,
    private readonly storage: StorageService,
    private readonly editorStorage: EditorStorage,
    private readonly list: ProjectList,
    private readonly held: HeldFiles,
  ) {}

  /**
   * Deletes projects. Each record goes first, so a project is either listed whole or gone; then
   * what it kept beside the record (its media databases and files folder) is removed, and what
   * that removal could not take (a database another document held past the time limit) is swept
   * at a later start. A project whose record could not be deleted stays listed, and the failure is
   * shown.
   */
  async deleteProjects({ ids }: { ids: ReadonlyArray<string> }): Promise<void> {
    const distinct = [...new Set(ids)];
    const activeId = this.editor.project.getActiveOrNull()?.metadata.id;
    if (activeId && distinct.includes(activeId)) this.held.closeOpen({ sweep: false });
    const failures: unknown[] = [];
    await Promise.all(
      distinct.map(async (id) => {
        this.editorStorage.forgetProject({ projectId: id });
        try {
          await this.storage.deleteProject({ id });
        } catch (error) {
          console.error('Failed to delete project:', id, error);
          failures.push(error);
          return;
        }
        this.list.remove(id);
        try {
          await this.storage.deleteProjectStorage({ projectId: id });
        } catch (error) {
          console.error('Failed to remove the media of deleted project (left for a later start):', id, error);
        }
      }),
    );
    if (failures.length > 0) this.editor.services.toast.error(DELETE_FAILED_TOAST, { description: messageOf(failures[0], '请重试') });
  }

  /**
   * Renames a project; a blank name (see isBlankProjectName) is no name, and the project keeps its
   * own. The open project is renamed in the editor and written by the save manager,
   * after any save already running, so that save cannot put the old name back. A rename that
   * fails leaves the old name (in storage, the list and the editor), is shown, and is passed on.
   */
  async renameProject({ id, name }: { id: string; name: string }): Promise<void> {
    try {
      await this.rename(id, name);
    } catch (error) {
      // A missing project was shown as such already.
      if (!(error instanceof ProjectNotFoundError)) {
        this.editor.services.toast.error(RENAME_FAILED_TOAST, { description: messageOf(error, '请重试') });
      }
      throw error;
    }
  }

  private async rename(id: string, name: string): Promise<void> {
    if (isBlankProjectName(name)) return;
    const refused = projectNameError(name);
    if (refused) throw refused;
    const active = this.editor.project.getActiveOrNull();
    if (active && active.metadata.id === id) {
      const previousName = active.metadata.name;
      this.editor.project.setActiveProject({
        project: { ...active, metadata: { ...active.metadata, name, updatedAt: new Date() } },
      });
      try {
        await this.editor.save.flush();
      } catch (error) {
        // The open project takes its stored name back, unless it changed again meanwhile; the save
        // manager's retry then writes what else is pending under that name.
        const now = this.editor.project.getActiveOrNull();
        if (now && now.metadata.id === id && now.metadata.name === name) {
          this.editor.project.setActiveProject({ project: { ...now, metadata: { ...now.metadata, name: previousName } } });
        }
        throw error;
      }
      this.list.upsert(this.editor.project.getActive().metadata);
      return;
    }
    const stored = await this.storage.loadProject({ id });
    if (!stored) {
      this.editor.services.toast.error('Project not found', { description: 'Please try again' });
      throw new ProjectNotFoundError(id);
    }
    const renamed = { ...stored, metadata: { ...stored.metadata, name, updatedAt: new Date() } };
    await this.storage.saveProject({ project: renamed });
    this.list.upsert(renamed.metadata);
  }

  async duplicateProjects({ ids }: { ids: ReadonlyArray<string> }): Promise<string[]> {
    const distinct = [...new Set(ids)];
    try {
      const loaded = await Promise.all(distinct.map((id) => this.storage.loadProject({ id })));
      const missing = distinct.filter((_, i) => !loaded[i]);
      if (missing.length > 0) {
        const several = missing.length > 1;
        this.editor.services.toast.error(several ? 'Projects not found' : 'Project not found', {
          description: several ? 'Some projects could not be found' : 'Please try again',
        });
        throw new Error(`Projects not found: ${missing.join(', ')}`);
      }
      const next = new Map<string, number>();
      const nextNumber = (base: string): number => {
        let n = next.get(base);
        if (n === undefined) {
          let highest = 0;
          for (const saved of this.list.getAll()) {
            const { base: savedBase, number } = parseNumberedName(saved.name);
            // A copy of a long base holds it shortened: it counts when it is the name the copy got.
            if (number !== null && (savedBase === base || numberedProjectName(number, base) === saved.name)) highest = Math.max(highest, number);
          }
          n = highest + 1;
        }
        next.set(base, n + 1);
        return n;
      };
      const copies = (loaded as TProject[]).map((source) => {
        const { base } = parseNumberedName(source.metadata.name);
        const now = new Date();
        const copy: TProject = {
          ...source,
          metadata: { ...source.metadata, id: generateUUID(), name: numberedProjectName(nextNumber(base), base), createdAt: now, updatedAt: now },
        };
        return { source, copy };
      });
      await Promise.all(copies.map(({ copy }) => this.storage.saveProject({ project: copy })));
      for (const { source, copy } of copies) {
        // A source that never stored media has no media databases, and none is made for it.
        if (!(await this.storage.mayHoldMedia(source.metadata.id))) continue;
        const assets = await this.storage.loadAllMediaAssets({ projectId: source.metadata.id });
        for (const asset of assets) await this.storage.saveMediaAsset({ projectId: copy.metadata.id, mediaAsset: asset });
      }
      for (const { copy } of copies) this.list.upsert(copy.metadata);
      return copies.map(({ copy }) => copy.metadata.id);
    } catch (error) {
      this.editor.services.toast.error('Failed to duplicate projects', { description: messageOf(error, 'Please try again') });
      throw error;
    }
  }
}
