import type { TScene } from '@/model/project/types';
import { Command, type CommandResult } from '../command';
import type { CommandEditor } from '../command-editor';

/** A command that captures the scene list and the active scene, and puts both back on undo. */
export abstract class SceneListCommand extends Command {
  private saved: { scenes: ReadonlyArray<TScene>; activeSceneId: string | undefined } | null = null;

  protected captureScenes(editor: CommandEditor): ReadonlyArray<TScene> {
    const scenes = editor.scenes;
    this.saved = { scenes: scenes.getScenes(), activeSceneId: scenes.getActiveSceneOrNull()?.id };
    return this.saved.scenes;
  }

  override undo(_editor: CommandEditor): CommandResult | void {
    if (this.saved) return { scenes: this.saved };
  }
}
