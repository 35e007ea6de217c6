/**
 * Every copy in the editor also fills the system clipboard, so that the next Ctrl+V pastes what was
 * copied last and never a picture the desktop clipboard held before. Ctrl+C comes here through the
 * browser's copy event; the element menu's 拷贝 and a copy key bound elsewhere write the system
 * clipboard themselves. Text the person chose on the page after choosing elements, and copies
 * inside a dialog or another overlay, stay the browser's.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { isTypableElement } from '@/editor/media/paste-media';
import type { ClipboardEntry, ElementClipboardItem } from './types';

/** What an element copy puts on the system clipboard for one element: a text's words, else its name. */
function elementText({ element }: ElementClipboardItem): string {
  const content = element.type === 'text' ? (element.params as { content?: unknown } | undefined)?.content : undefined;
  return typeof content === 'string' ? content : element.name;
}

/** The text the system clipboard holds for an editor copy: the elements' words or names, or the keyframes' properties. */
export function clipboardEntryText(entry: ClipboardEntry): string {
  return entry.type === 'elements' ? entry.items.map(elementText).join('\n') : entry.items.map((item) => item.propertyPath).join('\n');
}

export interface EditorCopyDeps {
  editor: EditorCore;
  activeElement(): Element | null;
  /** Whether the page's text selection was made after the editor's selection last changed. */
  pageTextChosen?(): boolean;
  /** Whether a dialog, menu, popover or other overlay is open. */
  hasOpenOverlay?(): boolean;
}

/** The window copy handler of the editor page; a copy with nothing selected is left to the browser. */
export function handleEditorCopy(event: ClipboardEvent, deps: EditorCopyDeps): void {
  if (isTypableElement(deps.activeElement()) || deps.hasOpenOverlay?.() || deps.pageTextChosen?.()) return;
  const { clipboard } = deps.editor;
  if (!clipboard.copy()) return;
  const entry = clipboard.getEntry();
  if (entry) event.clipboardData?.setData('text/plain', clipboardEntryText(entry));
  event.preventDefault();
}

/**
 * Puts `text` on the system clipboard outside a copy event: the page's own copy command, whose copy
 * event this catches before anything else, else the clipboard API. False when neither took it.
 */
export async function writeSystemClipboardText(text: string, doc: Document | undefined = globalThis.document): Promise<boolean> {
  if (!doc) return false;
  let written = false;
  const onCopy = (event: ClipboardEvent) => {
    if (!event.clipboardData) return;
    event.clipboardData.setData('text/plain', text);
    event.preventDefault();
    event.stopImmediatePropagation();
    written = true;
  };
  doc.addEventListener('copy', onCopy, { capture: true });
  try {
    doc.execCommand('copy');
  } catch {
    // No copy command in this document; the clipboard API below.
  } finally {
    doc.removeEventListener('copy', onCopy, { capture: true });
  }
  if (written) return true;
  const clipboard = doc.defaultView?.navigator.clipboard;
  if (!clipboard?.writeText) return false;
  try {
    await clipboard.writeText(text);
    return true;
  } catch (error) {
    console.warn('Could not write the system clipboard:', error);
    return false;
  }
}

/**
 * The copy of the element menu's 拷贝 and of a copy key that the browser's copy does not carry: the
 * selection goes into the editor's clipboard and its text onto the system clipboard. False when
 * nothing was copied (the previous entry and the system clipboard stay).
 */
export function copySelectionEverywhere(editor: EditorCore, write: (text: string) => Promise<boolean> = writeSystemClipboardText): boolean {
  if (!editor.clipboard.copy()) return false;
  const entry = editor.clipboard.getEntry();
  if (entry) void write(clipboardEntryText(entry));
  return true;
}

/**
 * Follows which came last: a text selection on the page or a change of the editor's selection.
 * Ctrl+C copies the page's text when that text was chosen after the elements, and the elements when
 * they were chosen after (a text selection a click on the timeline left in place does not count).
 */
export function watchPageTextSelection(doc: Document, editor: EditorCore): { chosen(): boolean; dispose(): void } {
  let turn = 0;
  let textTurn = -1;
  let editorTurn = 0;
  const selectedText = () => {
    const selection = doc.getSelection();
    return !!selection && !selection.isCollapsed && selection.toString().trim() !== '';
  };
  const onSelectionChange = () => {
    if (selectedText()) textTurn = ++turn;
  };
  doc.addEventListener('selectionchange', onSelectionChange);
  const unsubscribe = editor.selection.subscribe(() => (editorTurn = ++turn));
  return {
    chosen: () => selectedText() && textTurn > editorTurn,
    dispose() {
      doc.removeEventListener('selectionchange', onSelectionChange);
      unsubscribe();
    },
  };
}
