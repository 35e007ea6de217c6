// Cues inserted as one new caption track: a text track at the top of the overlay holding one element
// per cue, in a single undoable step whose cost does not grow with the square of the cue count.
import { validateNewElement } from '@/editor/commands/timeline/element-commands';
import { AddTrackCommand } from '@/editor/commands/timeline/track-commands';
import type { EditorCore } from '@/editor/core/editor-core';
import type { TimelineElement } from '@/model/timeline/types';
import { generateUUID } from '@/base/utils/uuid';
import { deepFreeze } from '@/base/utils/freeze';
import { isBlankText } from '@/base/utils/blank-text';
import { buildSubtitleTextElement } from '../../../model/subtitles/build-element';
import type { SubtitleCue } from '../../../model/subtitles/types';

/**
 * The new track's id, or null when no cue is left to insert: a cue whose text shows nothing (see
 * isBlankText) or wraps to nothing is left out, and no empty track is made.
 */
export function insertCaptionChunksAsTextTrack({ editor, captions }: { editor: EditorCore; captions: ReadonlyArray<SubtitleCue> }): string | null {
  if (captions.length === 0) return null;
  const canvasSize = editor.project.getActive().settings.canvasSize;
  const elements: TimelineElement[] = [];
  captions.forEach((caption, index) => {
    if (isBlankText(caption.text)) return;
    const built = buildSubtitleTextElement({ index, caption, canvasSize });
    if (validateNewElement(built) !== null) return;
    elements.push(deepFreeze({ ...built, id: generateUUID() } as TimelineElement));
  });
  if (elements.length === 0) return null;
  const addTrack = new AddTrackCommand('text', 0, elements);
  editor.command.execute({ command: addTrack, ripple: false });
  return addTrack.getTrackId();
}
