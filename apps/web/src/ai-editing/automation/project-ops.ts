// The project lifecycle as the bridge uses it: list, create and open projects through the
// project manager, reading stored projects from the storage service where the manager offers no
// operation of its own.
import type { EditorCore } from '@/core/editor-core';
import type { TProject, TProjectMetadata } from '@/project/types';
import type { MediaAsset } from '@/timeline/types';

/** The page's project lifecycle (listing, creating and loading stored projects), when one is wired. */
export interface ZentuAiProjectLifecycle {
  loadAllProjects(): Promise<void>;
  getSavedProjects(): ReadonlyArray<TProjectMetadata>;
  createNewProject(args: { name: string }): Promise<string>;
  loadProject(args: { id: string }): Promise<void>;
}

interface LifecycleProjectManager {
  loadAllProjects?(): Promise<void>;
  getSavedProjects?(): ReadonlyArray<TProjectMetadata>;
  loadProject?(args: { id: string }): Promise<void>;
  createNewProject(args: { name: string }): string | Promise<string>;
  saveCurrentProject(): Promise<void>;
  openProject(args: { project: TProject }): void;
}

interface ListingStorage {
  loadAllProjectsMetadata?(): Promise<ReadonlyArray<TProjectMetadata>>;
  loadAllMediaAssets?(args: { projectId: string }): Promise<ReadonlyArray<MediaAsset>>;
  loadProject(args: { id: string }): Promise<TProject | null>;
  /** The editor's storage door wraps the storage service. */
  storage?: ListingStorage;
  /** The in-memory store keeps its records in plain maps. */
  projects?: unknown;
  media?: unknown;
}

function manager(editor: EditorCore): LifecycleProjectManager {
  return editor.project as unknown as LifecycleProjectManager;
}

function storage(editor: EditorCore): ListingStorage {
  const store = editor.services.storage as unknown as ListingStorage;
  return store.storage && typeof store.storage.loadAllProjectsMetadata === 'function' ? store.storage : store;
}

function time(value: unknown): number {
  const ms = value instanceof Date ? value.getTime() : new Date(value as string).getTime();
  return Number.isFinite(ms) ? ms : 0;
}

function newestFirst(list: ReadonlyArray<TProjectMetadata>): TProjectMetadata[] {
  return [...list].sort((a, b) => time(b.updatedAt) - time(a.updatedAt));
}

// The last list read from storage, answered again when a reload fails.
let lastListed: ReadonlyArray<TProjectMetadata> = [];

async function readStoredProjects(editor: EditorCore): Promise<ReadonlyArray<TProjectMetadata>> {
  const pm = manager(editor);
  if (pm.loadAllProjects && pm.getSavedProjects) {
    await pm.loadAllProjects();
    return pm.getSavedProjects();
  }
  const store = storage(editor);
  if (store.loadAllProjectsMetadata) return newestFirst(await store.loadAllProjectsMetadata());
  if (store.projects instanceof Map) {
    return newestFirst([...(store.projects as Map<string, TProject>).values()].map((p) => p.metadata));
  }
  return [];
}

/** Every stored project's metadata, newest update first; a failed reload is logged and the last list answered. */
export async function listStoredProjects(editor: EditorCore, lifecycle?: ZentuAiProjectLifecycle): Promise<ReadonlyArray<TProjectMetadata>> {
  if (lifecycle) {
    await lifecycle.loadAllProjects();
    return lifecycle.getSavedProjects();
  }
  try {
    lastListed = await readStoredProjects(editor);
  } catch (error) {
    console.error('Failed to load projects:', error);
  }
  return lastListed;
}

/** Creates, opens and stores a new project; resolves with its id. */
export async function createStoredProject(editor: EditorCore, name: string, lifecycle?: ZentuAiProjectLifecycle): Promise<string> {
  if (lifecycle) return lifecycle.createNewProject({ name });
  const pm = manager(editor);
  const id = await pm.createNewProject({ name });
  // A manager without its own loading operations does not store new projects itself.
  if (!pm.loadProject) {
    try {
      await pm.saveCurrentProject();
    } catch (error) {
      editor.services.toast.error('Failed to save new project');
      throw error;
    }
  }
  return id;
}

/** Opens a stored project with its media; fails "Project with id {id} not found". */
export async function loadStoredProject(editor: EditorCore, id: string, lifecycle?: ZentuAiProjectLifecycle): Promise<void> {
  if (lifecycle) {
    await lifecycle.loadProject({ id });
    return;
  }
  const pm = manager(editor);
  if (pm.loadProject) {
    await pm.loadProject({ id });
    return;
  }
  const store = storage(editor);
  const project = await store.loadProject({ id });
  if (!project) throw new Error(`Project with id ${id} not found`);
  let assets: ReadonlyArray<MediaAsset> = [];
  if (store.loadAllMediaAssets) assets = await store.loadAllMediaAssets({ projectId: id });
  else if (store.media instanceof Map) {
    assets = [...(store.media as Map<string, MediaAsset>).entries()]
      .filter(([key]) => key.startsWith(`${id}/`))
      .map(([, asset]) => asset);
  }
  editor.media.setAssets({ assets });
  pm.openProject({ project });
}
