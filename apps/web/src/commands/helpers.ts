import type { EditorCore } from '@/core/editor-core';
import { getEditor as resolveEditor } from '@/core/editor-instance';
import { findElementInSceneTracks, updateElementInSceneTracks } from '@/timeline/queries';
import type { SceneTracks, TimelineElement } from '@/timeline/types';
import { Command } from './command';

export function getEditor(): EditorCore {
  return resolveEditor();
}

/** The active scene's tracks; commands that edit tracks fail without an active scene. */
export function requireActiveTracks(): SceneTracks {
  const scene = getEditor().scenes.getActiveSceneOrNull();
  if (!scene) throw new Error('No active scene.');
  return scene.tracks;
}

export function writeTracks(tracks: SceneTracks): void {
  getEditor().timeline.updateTracks(tracks);
}

/** A command that captures the active scene's tracks when it runs and writes them back on undo. */
export abstract class TracksCommand extends Command {
  protected savedTracks: SceneTracks | null = null;

  protected captureTracks(): SceneTracks {
    const tracks = requireActiveTracks();
    this.savedTracks = tracks;
    return tracks;
  }

  override undo(): void {
    if (this.savedTracks) writeTracks(this.savedTracks);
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

  protected abstract edit(element: TimelineElement): TimelineElement;

  execute(): void {
    const tracks = this.captureTracks();
    const element = findElementInSceneTracks({ tracks, trackId: this.trackId, elementId: this.elementId });
    if (!element) return;
    const next = updateElementInSceneTracks({ tracks, trackId: this.trackId, elementId: this.elementId, update: (e) => this.edit(e) });
    if (next !== tracks) writeTracks(next);
  }
}
