// The undoable toggle between a video's own sound and a separated audio element on an audio track.
import type { CommandEditor } from '@/editor/commands/command-editor';
import type { CommandResult } from '@/editor/commands/command';
import { IdMakingTracksCommand } from '@/editor/commands/helpers';
import { applyPlacement, resolveTrackPlacement } from '../../../model/timeline/placement';
import { findElementInSceneTracks, updateElementInSceneTracks } from '../../../model/timeline/queries';
import type { SceneTracks, TimelineElement } from '../../../model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { generateUUID } from '@/base/utils/uuid';
import { assetHasAudio, buildSeparatedAudioElement, isSourceAudioSeparated } from '../../../model/timeline/audio-separation/rules';

/**
 * Separated → recover: the video's sound is switched back on and the separated element stays.
 * Otherwise extract: the separated element goes to the first audio track free over its span (or a new
 * one) and the video's sound is switched off in the same step. Undo restores the tracks as they were.
 */
export class ToggleSourceAudioSeparationCommand extends IdMakingTracksCommand {
  constructor(
    private readonly trackId: string,
    private readonly elementId: string,
  ) {
    super();
  }

  protected make(editor: CommandEditor): CommandResult | void {
    const tracks = this.captureTracks(editor);
    const element = findElementInSceneTracks({ tracks, trackId: this.trackId, elementId: this.elementId });
    if (!element || element.type !== 'video') return;
    const setEnabled = (t: SceneTracks, enabled: boolean) =>
      updateElementInSceneTracks({
        tracks: t,
        trackId: this.trackId,
        elementId: this.elementId,
        update: (e) => ({ ...e, isSourceAudioEnabled: enabled }) as TimelineElement,
      });
    if (isSourceAudioSeparated(element)) {
      return { tracks: setEnabled(tracks, true) };
    }
    const asset = editor.media.getAssets().find((a) => a.id === element.mediaId);
    if (!assetHasAudio(asset) || element.duration <= 0) return;
    const audio = deepFreeze({ ...buildSeparatedAudioElement(element), id: generateUUID() } as TimelineElement);
    const placement = resolveTrackPlacement({
      tracks,
      elementType: 'audio',
      timeSpans: [{ startTime: audio.startTime, duration: audio.duration }],
      strategy: { type: 'firstAvailable' },
    });
    if (!placement) return;
    const applied = applyPlacement({ tracks, placementResult: placement, elements: [audio] });
    if (!applied) return;
    return { tracks: setEnabled(applied.updatedTracks, false) };
  }
}
