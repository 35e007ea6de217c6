import { buildEmptyTrack } from '@/model/timeline/builders';
import { getDefaultInsertIndexForTrack, insertTrackAtDisplayIndex, withElementsAppended } from '@/model/timeline/placement';
import { updateTrackInSceneTracks } from '@/model/timeline/queries';
import type { TimelineElement, TimelineTrack, TrackType } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { generateUUID } from '@/base/utils/uuid';
import { createElementSelectionResult, type CommandResult } from '../command';
import { TracksCommand } from '../helpers';
import type { CommandEditor } from '../command-editor';

/**
 * Adds a track at a display index (the track type's default when absent), optionally holding
 * elements already built with their ids; the last of them is selected. However many elements it
 * holds, the step keeps one copy of the track list before and one after.
 */
export class AddTrackCommand extends TracksCommand {
  private readonly trackId = generateUUID();

  constructor(
    private readonly type: TrackType,
    private readonly index?: number,
    private readonly elements: ReadonlyArray<TimelineElement> = [],
  ) {
    super();
  }

  getTrackId(): string {
    return this.trackId;
  }

  execute(editor: CommandEditor): CommandResult {
    const tracks = this.captureTracks(editor);
    const index = this.index ?? getDefaultInsertIndexForTrack({ tracks, trackType: this.type });
    const track = withElementsAppended(buildEmptyTrack({ id: this.trackId, type: this.type }), this.elements);
    const last = this.elements.at(-1);
    return {
      ...(last ? createElementSelectionResult([{ trackId: this.trackId, elementId: last.id }]) : {}),
      tracks: insertTrackAtDisplayIndex(tracks, track, index),
    };
  }
}

export class RemoveTrackCommand extends TracksCommand {
  constructor(private readonly trackId: string) {
    super();
  }

  execute(editor: CommandEditor): CommandResult {
    const tracks = this.captureTracks(editor);
    if (tracks.main.id === this.trackId) return { tracks };
    return {
      tracks: deepFreeze({
        ...tracks,
        overlay: tracks.overlay.filter((t) => t.id !== this.trackId),
        audio: tracks.audio.filter((t) => t.id !== this.trackId),
      }),
    };
  }
}

abstract class TrackFlagCommand extends TracksCommand {
  constructor(protected readonly trackId: string) {
    super();
  }

  protected abstract flip(track: TimelineTrack): TimelineTrack;

  execute(editor: CommandEditor): CommandResult | void {
    const tracks = this.captureTracks(editor);
    const next = updateTrackInSceneTracks({ tracks, trackId: this.trackId, update: (t) => this.flip(t) });
    if (next !== tracks) return { tracks: next };
  }
}

export class ToggleTrackMuteCommand extends TrackFlagCommand {
  protected flip(track: TimelineTrack): TimelineTrack {
    if (track.type !== 'video' && track.type !== 'audio') return track;
    return { ...track, muted: !track.muted };
  }
}

export class ToggleTrackVisibilityCommand extends TrackFlagCommand {
  protected flip(track: TimelineTrack): TimelineTrack {
    if (track.type === 'audio') return track;
    return { ...track, hidden: !track.hidden };
  }
}
