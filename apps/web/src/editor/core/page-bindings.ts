import { activateSelectionScope, releaseSelectionScope, type SelectionScope } from '@/editor/selection/list-selection';
import { useEditorStore } from '@/editor/stores/editor-store';
import type { EditorCore } from './editor-core';
import { bindRippleSetting } from './ripple-setting';

/** The timeline selection as a page selection scope; Escape clears its most specific part first. */
export function bindEditorSelectionScope(editor: EditorCore): () => void {
  const scope: SelectionScope = {
    hasSelection: () => editor.selection.getActiveSelectionKind() !== null,
    clear: () => editor.selection.clearSelection(),
    clearNarrow: () => editor.selection.clearMostSpecificSelection(),
  };
  const unsubscribe = editor.selection.subscribe(() => {
    if (scope.hasSelection()) activateSelectionScope(scope);
  });
  return () => {
    unsubscribe();
    releaseSelectionScope(scope);
  };
}

/** What the editor page connects while it is shown: settings, selection scope and the unsaved-changes guard. */
export function bindEditorPage(editor: EditorCore, target: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void {
  const unbindRipple = bindRippleSetting(editor);
  const unbindScope = bindEditorSelectionScope(editor);
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    if (!editor.save.getIsDirty()) return;
    event.preventDefault();
    event.returnValue = '';
  };
  target.addEventListener('beforeunload', onBeforeUnload);
  useEditorStore.getState().initializeApp();
  return () => {
    unbindRipple();
    unbindScope();
    target.removeEventListener('beforeunload', onBeforeUnload);
  };
}
