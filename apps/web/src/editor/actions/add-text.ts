// The text view's one item: a default text element added at the playhead.
import type { EditorCore } from '@/editor/core/editor-core';
import { buildTextElement } from '@/model/timeline/builders';

export const DEFAULT_TEXT_ITEM_LABEL = '默认文字';

export function addDefaultText(editor: EditorCore): void {
  const element = buildTextElement({ startTime: editor.playback.getCurrentTime() });
  editor.timeline.insertElement({ element, placement: { mode: 'auto' } });
}
