// A timeline gesture's context over a test's editor, as the panel wires it (the tracks with any
// preview, the project's rate), without a panel to measure: zoom 1 (50 px a second), content
// coordinates equal to client ones, nothing scrolled.
import type { EditorCore } from '@/editor/core/editor-core';
import type { GestureContext } from '@/ui/timeline/controllers/gesture-context';

export function gestureContextOver(editor: EditorCore, overrides: Partial<GestureContext> = {}): GestureContext {
  return {
    editor,
    zoom: () => 1,
    scroller: () => null,
    content: () => null,
    rowExtraHeight: () => 0,
    snappingEnabled: () => false,
    fps: () => editor.project.getActiveOrNull()?.settings.fps ?? null,
    tracks: () => editor.timeline.getPreviewTracks(),
    setSnapPoint: () => {},
    scrollBy: () => {},
    saveViewState: () => {},
    ...overrides,
  };
}

/** A mouse event of the main button at a point, sent to the document (where a gesture listens). */
export const mouse = (type: string, clientX: number, clientY: number) => document.dispatchEvent(new MouseEvent(type, { clientX, clientY, button: 0 }));
