// What a command may reach of the editor. Whoever runs a command hands it the editor
// (`execute(editor)`, `undo(editor)`); no command looks the editor up for itself. The interface
// names only what commands use, so commands/ never imports the core that owns them. A command reads
// through it and returns its change; the writers are for whoever runs it (`applyCommand`, the
// command manager) and for work a command leaves running (a background save's failure handling).
import type { EditorServices } from '@/editor/core/services';
import type { TProject, TScene } from '@/model/project/types';
import type { ElementRef, MediaAsset, SceneTracks } from '@/model/timeline/types';

export interface CommandEditor {
  readonly scenes: {
    getActiveSceneOrNull(): TScene | null;
    getScenes(): ReadonlyArray<TScene>;
    setScenes(args: { scenes: ReadonlyArray<TScene>; activeSceneId?: string }): void;
  };
  readonly timeline: {
    updateTracks(tracks: SceneTracks): void;
    deleteElements(args: { elements: ReadonlyArray<ElementRef> }): void;
  };
  readonly project: {
    getActiveOrNull(): TProject | null;
    setActiveProject(args: { project: TProject | null }): void;
    markDirty(args?: { force?: boolean }): void;
  };
  readonly media: {
    getAssets(): ReadonlyArray<MediaAsset>;
    setAssets(args: { assets: ReadonlyArray<MediaAsset> }): void;
  };
  readonly services: EditorServices;
}
