// Cues inserted as one new caption track: a text track at the top of the overlay and one element per
// cue, in a single undoable step.
import { BatchCommand } from '@/editor/commands/command';
import { InsertElementCommand } from '@/editor/commands/timeline/element-commands';
import { AddTrackCommand } from '@/editor/commands/timeline/track-commands';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildSubtitleTextElement } from '../../../model/subtitles/build-element';
import type { SubtitleCue } from '../../../model/subtitles/types';

/** The new track's id, or null when there are no cues. */
export function insertCaptionChunksAsTextTrack({ editor, captions }: { editor: EditorCore; captions: ReadonlyArray<SubtitleCue> }): string | null {
  if (captions.length === 0) return null;
  const canvasSize = editor.project.getActive().settings.canvasSize;
  const addTrack = new AddTrackCommand('text', 0);
  const trackId = addTrack.getTrackId();
  const inserts = captions.map(
    (caption, index) =>
      new InsertElementCommand({
        element: buildSubtitleTextElement({ index, caption, canvasSize }),
        placement: { mode: 'explicit', trackId },
      }),
  );
  editor.command.execute({ command: new BatchCommand([addTrack, ...inserts]), ripple: false });
  return trackId;
}
