import { useTimelineStore } from '@/editor/stores/timeline-store';
import type { EditorCore } from './editor-core';

/** Keeps the editor's ripple flag equal to the timeline store's setting. */
export function bindRippleSetting(editor: EditorCore): () => void {
  editor.isRippleEnabled = useTimelineStore.getState().rippleEditingEnabled;
  return useTimelineStore.subscribe((state) => {
    editor.isRippleEnabled = state.rippleEditingEnabled;
  });
}
