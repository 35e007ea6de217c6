// What a command may reach of the editor, and what whoever runs one writes through. Whoever runs a
// command hands it the editor (`execute(editor)`, `undo(editor)`); no command looks the editor up
// for itself. A command sees the editor read-only (`CommandEditor`) and returns its change; the
// writers (`CommandTarget`) are for whoever runs it (`applyCommand`, the command manager). The
// interfaces name only what is used, so commands/ never imports the core that owns them.
import type { EditorServices } from '@/editor/core/services';
import type { TProject, TScene } from '@/model/project/types';
import type { MediaAsset, SceneTracks } from '@/model/timeline/types';

export interface CommandEditor {
  readonly scenes: {
    getActiveSceneOrNull(): TScene | null;
    getScenes(): ReadonlyArray<TScene>;
  };
  readonly project: {
    getActiveOrNull(): TProject | null;
  };
  readonly media: {
    getAssets(): ReadonlyArray<MediaAsset>;
  };
  readonly services: EditorServices;
}

/** The editor as whoever runs a command writes its change into. */
export interface CommandTarget {
  readonly scenes: CommandEditor['scenes'] & {
    setScenes(args: { scenes: ReadonlyArray<TScene>; activeSceneId?: string }): void;
    switchToScene(args: { sceneId: string }): void;
  };
  readonly timeline: {
    updateTracks(tracks: SceneTracks): void;
  };
  readonly project: CommandEditor['project'] & {
    setActiveProject(args: { project: TProject | null }): void;
    markDirty(args?: { force?: boolean }): void;
  };
  readonly media: CommandEditor['media'] & {
    setAssets(args: { assets: ReadonlyArray<MediaAsset> }): void;
  };
  readonly services: EditorServices;
}

/** The editor as a command sees it: its readers only, so a command cannot write past what it returns. */
export function commandView(editor: CommandTarget): CommandEditor {
  return {
    scenes: {
      getActiveSceneOrNull: () => editor.scenes.getActiveSceneOrNull(),
      getScenes: () => editor.scenes.getScenes(),
    },
    project: { getActiveOrNull: () => editor.project.getActiveOrNull() },
    media: { getAssets: () => editor.media.getAssets() },
    get services() {
      return editor.services;
    },
  };
}
