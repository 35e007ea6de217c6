import type { EditorCore } from '@/editor/core/editor-core';
import { Emitter } from '@/editor/core/emitter';
import { canDeleteScene, findCurrentScene } from '@/model/project/scenes';
import type { Bookmark, TScene } from '@/model/project/types';
import { ensureMainScene } from '@/model/timeline/builders';
import { getBookmarkAtTime, getFrameTime, type BookmarkUpdates } from '@/model/timeline/bookmarks/list';
import type { SceneTracks } from '@/model/timeline/types';
import { DEFAULT_FPS } from '@/base/fps/utils';
import { deepFreeze } from '@/base/utils/freeze';
import type { MediaTime } from '@/base/wasm/media-time';
import { CreateSceneCommand, DeleteSceneCommand, RenameSceneCommand } from '@/editor/commands/scene/scene-commands';
import {
  MoveBookmarkCommand,
  RemoveBookmarkCommand,
  ToggleBookmarkCommand,
  UpdateBookmarkCommand,
} from '@/editor/commands/scene/bookmark-commands';

export class ScenesManager extends Emitter {
  private scenes: ReadonlyArray<TScene> = [];
  private active: TScene | null = null;

  constructor(private readonly editor: EditorCore) {
    super();
  }

  getScenes(): ReadonlyArray<TScene> {
    return this.scenes;
  }

  getActiveScene(): TScene {
    if (!this.active) throw new Error('No active scene.');
    return this.active;
  }

  getActiveSceneOrNull(): TScene | null {
    return this.active;
  }

  createScene({ name, isMain = false }: { name: string; isMain?: boolean }): string {
    if (!this.editor.project.getActiveOrNull()) throw new Error('No active project');
    const command = new CreateSceneCommand({ name, isMain });
    this.editor.command.execute({ command });
    return command.getSceneId();
  }

  deleteScene({ sceneId }: { sceneId: string }): void {
    if (!this.editor.project.getActiveOrNull()) throw new Error('No active project');
    const scene = this.scenes.find((s) => s.id === sceneId);
    if (!scene) throw new Error('Scene not found');
    const verdict = canDeleteScene({ scene });
    if (!verdict.canDelete) throw new Error(verdict.reason);
    this.editor.command.execute({ command: new DeleteSceneCommand(sceneId) });
  }

  renameScene({ sceneId, name }: { sceneId: string; name: string }): void {
    this.editor.command.execute({ command: new RenameSceneCommand({ sceneId, newName: name }) });
  }

  switchToScene({ sceneId }: { sceneId: string }): void {
    const scene = this.scenes.find((s) => s.id === sceneId);
    if (!scene) throw new Error('Scene not found');
    const project = this.editor.project.getActiveOrNull();
    if (project) {
      this.editor.project.setActiveProject({
        project: { ...project, currentSceneId: sceneId, metadata: { ...project.metadata, updatedAt: new Date() } },
      });
    }
    this.active = scene;
    this.notify();
  }

  toggleBookmark({ time }: { time: MediaTime }): void {
    this.editor.command.execute({ command: new ToggleBookmarkCommand(time) });
  }
  removeBookmark({ time }: { time: MediaTime }): void {
    this.editor.command.execute({ command: new RemoveBookmarkCommand(time) });
  }
  updateBookmark({ time, updates }: { time: MediaTime; updates: BookmarkUpdates }): void {
    this.editor.command.execute({ command: new UpdateBookmarkCommand({ time, updates }) });
  }
  moveBookmark({ fromTime, toTime }: { fromTime: MediaTime; toTime: MediaTime }): void {
    this.editor.command.execute({ command: new MoveBookmarkCommand({ fromTime, toTime }) });
  }

  getBookmarkAtTime({ time }: { time: MediaTime }): Bookmark | null {
    if (!this.active) return null;
    const fps = this.editor.project.getActiveOrNull()?.settings.fps ?? DEFAULT_FPS;
    return getBookmarkAtTime(this.active.bookmarks, getFrameTime({ time, fps }));
  }

  isBookmarked({ time }: { time: MediaTime }): boolean {
    return this.getBookmarkAtTime({ time }) !== null;
  }

  initializeScenes({ scenes, currentSceneId }: { scenes: ReadonlyArray<TScene>; currentSceneId?: string }): void {
    const ensured = ensureMainScene({ scenes });
    this.scenes = ensured;
    this.active = (currentSceneId && ensured.find((s) => s.id === currentSceneId)) || ensured.find((s) => s.isMain) || null;
    this.notify();
    const project = this.editor.project.getActiveOrNull();
    if (ensured !== scenes && project) {
      this.editor.project.setActiveProject({
        project: { ...project, scenes: ensured, metadata: { ...project.metadata, updatedAt: new Date() } },
      });
      this.editor.save.markDirty({ force: true });
    }
  }

  async loadProjectScenes({ projectId }: { projectId: string }): Promise<void> {
    try {
      const project = await this.editor.services.storage.loadProject({ id: projectId });
      if (project && project.scenes.length > 0) {
        const current = findCurrentScene({ scenes: project.scenes, currentSceneId: project.currentSceneId });
        this.scenes = deepFreeze([...project.scenes]);
        this.active = current ?? null;
        this.notify();
      }
    } catch (error) {
      console.error('Failed to load project scenes:', error);
      this.scenes = [];
      this.active = null;
      this.notify();
    }
  }

  clearScenes(): void {
    this.scenes = [];
    this.active = null;
    this.notify();
  }

  setScenes({ scenes, activeSceneId }: { scenes: ReadonlyArray<TScene>; activeSceneId?: string }): void {
    const previousId = this.active?.id;
    this.scenes = deepFreeze([...scenes]);
    this.active =
      (activeSceneId !== undefined ? scenes.find((s) => s.id === activeSceneId) : undefined) ??
      scenes.find((s) => s.id === previousId) ??
      null;
    this.notify();
    this.storeInProject();
  }

  updateSceneTracks({ tracks }: { tracks: SceneTracks }): void {
    if (!this.active) return;
    const activeId = this.active.id;
    const next = deepFreeze({ ...this.active, tracks, updatedAt: new Date() });
    this.active = next;
    this.scenes = deepFreeze(this.scenes.map((s) => (s.id === activeId ? next : s)));
    this.notify();
    this.storeInProject();
  }

  private storeInProject(): void {
    const project = this.editor.project.getActiveOrNull();
    if (!project) return;
    this.editor.project.setActiveProject({
      project: {
        ...project,
        scenes: this.scenes,
        ...(this.active ? { currentSceneId: this.active.id } : {}),
        metadata: { ...project.metadata, updatedAt: new Date() },
      },
    });
  }
}
