/** What the editor page mounts for the keyboard: the editor's action handlers, the key listener and the shortcuts dialog. */
'use client';

import { useEffect } from 'react';
import { useEditor } from '@/editor/core/use-editor';
import { hasOpenOverlay } from '@/base/hooks/overlay-registry';
import { bindEditorActions } from './handlers';
import { bindKeyboardListener, pageListenerDeps } from './listener';
import { ShortcutsDialog } from './shortcuts-dialog';
import { useKeybindingsStore } from './store';

export function EditorKeybindings() {
  const editor = useEditor();
  useEffect(() => bindEditorActions(editor), [editor]);
  useEffect(
    () =>
      bindKeyboardListener(
        document,
        pageListenerDeps({
          getState: () => useKeybindingsStore.getState(),
          hasOpenOverlay,
          hasClipboardEntry: () => editor.clipboard.hasEntry(),
          takesStrayKey: () => editor.drafts.takesStrayKey(),
        }),
      ),
    [editor],
  );
  return <ShortcutsDialog />;
}
