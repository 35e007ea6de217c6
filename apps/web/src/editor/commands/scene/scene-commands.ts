import { canDeleteScene, getFallbackSceneAfterDelete, updateSceneInArray } from '@/model/project/scenes';
import { buildDefaultScene } from '@/model/timeline/builders';
import type { CommandResult } from '../command';
import { SceneListCommand } from './scene-list-command';
import type { CommandEditor } from '../command-editor';
import type { TScene } from '@/model/project/types';

export class CreateSceneCommand extends SceneListCommand {
  private sceneId = '';
  /** Made once: a redo brings back the same scene, which later steps name by its id. */
  private scene: TScene | null = null;

  constructor(private readonly args: { name: string; isMain?: boolean }) {
    super();
  }

  getSceneId(): string {
    return this.sceneId;
  }

  execute(editor: CommandEditor): CommandResult | void {
    const scenes = this.captureScenes(editor);
    const scene = (this.scene ??= buildDefaultScene({ name: this.args.name, isMain: this.args.isMain ?? false }));
    this.sceneId = scene.id;
    return { scenes: { scenes: [...scenes, scene] } };
  }
}

export class DeleteSceneCommand extends SceneListCommand {
  constructor(private readonly sceneId: string) {
    super();
  }

  execute(editor: CommandEditor): CommandResult | void {
    const scenes = this.captureScenes(editor);
    const scene = scenes.find((s) => s.id === this.sceneId);
    if (!scene) {
      console.error('Scene not found:', this.sceneId);
      return;
    }
    const verdict = canDeleteScene({ scene });
    if (!verdict.canDelete) {
      console.error('Cannot delete scene:', verdict.reason);
      return;
    }
    const remaining = scenes.filter((s) => s.id !== this.sceneId);
    const currentSceneId = editor.scenes.getActiveSceneOrNull()?.id ?? '';
    const fallback = getFallbackSceneAfterDelete({ scenes: remaining, deletedSceneId: this.sceneId, currentSceneId });
    return { scenes: { scenes: remaining, activeSceneId: fallback?.id } };
  }
}

export class RenameSceneCommand extends SceneListCommand {
  constructor(private readonly args: { sceneId: string; newName: string }) {
    super();
  }

  execute(editor: CommandEditor): CommandResult | void {
    const scenes = this.captureScenes(editor);
    if (!scenes.some((s) => s.id === this.args.sceneId)) {
      console.error('Scene not found:', this.args.sceneId);
      return;
    }
    return {
      scenes: { scenes: updateSceneInArray({ scenes, sceneId: this.args.sceneId, updates: { name: this.args.newName, updatedAt: new Date() } }) },
    };
  }
}
