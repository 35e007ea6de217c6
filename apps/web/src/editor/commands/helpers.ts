import { equalData } from '@/base/utils/equal';
import { findElementInSceneTracks, updateElementInSceneTracks } from '@/model/timeline/queries';
import type { SceneTracks, TimelineElement } from '@/model/timeline/types';
import { Command, type CommandResult } from './command';
import type { CommandEditor } from './command-editor';

/** The active scene's tracks; commands that edit tracks fail without an active scene. */
export function requireActiveTracks(editor: CommandEditor): SceneTracks {
  const scene = editor.scenes.getActiveSceneOrNull();
  if (!scene) throw new Error('No active scene.');
  return scene.tracks;
}

/** A command that captures the active scene's tracks when it runs and returns them on undo. */
export abstract class TracksCommand extends Command {
  protected savedTracks: SceneTracks | null = null;

  protected captureTracks(editor: CommandEditor): SceneTracks {
    const tracks = requireActiveTracks(editor);
    this.savedTracks = tracks;
    return tracks;
  }

  override undo(_editor: CommandEditor): CommandResult | void {
    if (this.savedTracks) return { tracks: this.savedTracks };
  }
}

/**
 * A tracks command whose execution makes new ids (split, duplicate, paste). Its redo gives back
 * what its first execution made, ids and all, while the tracks are as they were then (as they are
 * once everything done since is undone): the redos of later steps then still find the elements
 * they name. On other tracks it runs again.
 */
export abstract class IdMakingTracksCommand extends TracksCommand {
  private made: { before: SceneTracks; result: CommandResult | void } | null = null;

  /** The command's edit, drawing its new ids. */
  protected abstract make(editor: CommandEditor): CommandResult | void;

  execute(editor: CommandEditor): CommandResult | void {
    const result = this.make(editor);
    this.made = this.savedTracks ? { before: this.savedTracks, result } : null;
    return result;
  }

  override redo(editor: CommandEditor): CommandResult | void {
    const tracks = editor.scenes.getActiveSceneOrNull()?.tracks;
    if (!this.made || !tracks || !equalData(tracks, this.made.before)) return this.execute(editor);
    this.savedTracks = tracks;
    return this.made.result;
  }
}

/**
 * A command that changes one element through a pure function; the element is left alone when it is
 * missing or when `edit` answers it unchanged.
 */
export abstract class ElementEditCommand extends TracksCommand {
  constructor(
    protected readonly trackId: string,
    protected readonly elementId: string,
  ) {
    super();
  }

  protected abstract edit(element: TimelineElement, editor: CommandEditor): TimelineElement;

  execute(editor: CommandEditor): CommandResult | void {
    const tracks = this.captureTracks(editor);
    const element = findElementInSceneTracks({ tracks, trackId: this.trackId, elementId: this.elementId });
    if (!element) return;
    const next = updateElementInSceneTracks({ tracks, trackId: this.trackId, elementId: this.elementId, update: (e) => this.edit(e, editor) });
    if (next !== tracks) return { tracks: next };
  }
}
