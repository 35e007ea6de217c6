// The timeline panel's gesture context over an editor, without a panel: zoom 1, no scrolling, no
// snapping, rows at their drawn heights, the tracks the editor holds; `overrides` changes any of it.
import type { EditorCore } from '@/editor/core/editor-core';
import type { GestureContext } from '@/ui/timeline/controllers/gesture-context';

export function timelineOver(editor: EditorCore, overrides: Partial<GestureContext> = {}): GestureContext {
  return {
    editor,
    zoom: () => 1,
    scroller: () => null,
    content: () => null,
    rowExtraHeight: () => 0,
    snappingEnabled: () => false,
    fps: () => editor.project.getActive().settings.fps,
    tracks: () => editor.scenes.getActiveSceneOrNull()?.tracks ?? null,
    setSnapPoint: () => {},
    scrollBy: () => {},
    saveViewState: () => {},
    ...overrides,
  };
}

/** A mouse event of the main button at a point, sent to the document (where a gesture listens). */
export const mouse = (type: string, clientX: number, clientY: number) => document.dispatchEvent(new MouseEvent(type, { clientX, clientY, button: 0 }));
