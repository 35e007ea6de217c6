// @vitest-environment jsdom
// Ctrl+V reaches the editor page through the window's paste event; while a menu (or any overlay) is
// open the paste stays the browser's, as a copy does, so nothing is pasted behind the menu.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useMemo } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import { useClipboardEvents } from '@/editor/media/use-clipboard-events';
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from '@/ui/kit/context-menu';
import { setTracks, setupEditor, tracksOf, video } from '../core/fixtures';

afterEach(cleanup);

function EditorPage({ editor }: { editor: EditorCore }) {
  const deps = useMemo(
    () => ({
      editor,
      platform: {} as never,
      notify: { error: vi.fn() },
      toast: { promise: vi.fn() },
    }),
    [editor],
  );
  useClipboardEvents(deps);
  return (
    <ContextMenu>
      <ContextMenuTrigger>片段</ContextMenuTrigger>
      <ContextMenuContent>
        <ContextMenuItem>拷贝</ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}

const clips = (editor: EditorCore) => [tracksOf(editor).main, ...tracksOf(editor).overlay].reduce((n, t) => n + t.elements.length, 0);

describe('Ctrl+V under an open menu', () => {
  it('pastes nothing while the menu is open, and the copied clip once it has closed', () => {
    const editor = setupEditor();
    setTracks(editor, { main: [video('a', 0, 4)] });
    editor.selection.setSelectedElements({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'a' }] });
    expect(editor.clipboard.copy()).toBe(true);
    render(<EditorPage editor={editor} />);

    act(() => void fireEvent.contextMenu(screen.getByText('片段')));
    expect(screen.getByRole('menu')).toBeTruthy();
    act(() => void window.dispatchEvent(new Event('paste')));
    expect(clips(editor)).toBe(1);

    act(() => void fireEvent.keyDown(screen.getByRole('menu'), { key: 'Escape' }));
    expect(screen.queryByRole('menu')).toBeNull();
    act(() => void window.dispatchEvent(new Event('paste')));
    expect(clips(editor)).toBe(2);
  });
});
