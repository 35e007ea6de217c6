/**
 * Ctrl+C comes here through the browser's copy event: the selected elements or keyframes go into
 * the editor's clipboard, and the system clipboard then holds a text naming them instead of what
 * was copied before (a picture on the desktop), so the next Ctrl+V pastes what was copied last.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { isTypableElement } from '@/editor/media/paste-media';
import type { ClipboardEntry } from './types';

/** The text the system clipboard holds for an editor copy: the elements' names, or the keyframes' properties. */
export function clipboardEntryText(entry: ClipboardEntry): string {
  return entry.type === 'elements'
    ? entry.items.map((item) => item.element.name).join('\n')
    : entry.items.map((item) => item.propertyPath).join('\n');
}

/** The window copy handler of the editor page; a copy with nothing selected is left to the browser. */
export function handleEditorCopy(event: ClipboardEvent, deps: { editor: EditorCore; activeElement: () => Element | null }): void {
  if (isTypableElement(deps.activeElement())) return;
  const { clipboard } = deps.editor;
  if (!clipboard.copy()) return;
  const entry = clipboard.getEntry();
  if (entry) event.clipboardData?.setData('text/plain', clipboardEntryText(entry));
  event.preventDefault();
}
