// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { EditorContext } from '@/editor/core/use-editor';
import { bindAction, unbindAction } from '@/ui/keybindings/registry';
import { IMAGE_ASSET, setupEditor, VIDEO_ASSET } from '../../../../test/core/fixtures';
import { MediaView } from './MediaView';

beforeAll(() => {
  // jsdom decodes no pictures (the items' blank drag image).
  HTMLImageElement.prototype.decode ??= () => Promise.resolve();
});
afterEach(cleanup);

describe('the media view', () => {
  it('removes media through the "remove-media-assets" action: the selected items, or the one pressed', () => {
    const editor = setupEditor();
    editor.media.setAssets({ assets: [VIDEO_ASSET, IMAGE_ASSET] });
    const projectId = editor.project.getActiveOrNull()!.metadata.id;
    const removed = vi.fn();
    bindAction('remove-media-assets', removed);
    render(
      <EditorContext.Provider value={editor}>
        <MediaView />
      </EditorContext.Provider>,
    );
    const item = (id: string) => document.querySelector(`[data-media-id="${id}"]`)!;
    act(() => void fireEvent.contextMenu(item(IMAGE_ASSET.id)));
    act(() => void fireEvent.click(screen.getByRole('menuitem', { name: '删除' })));
    expect(removed).toHaveBeenLastCalledWith({ projectId, assetIds: [IMAGE_ASSET.id] }, 'mouseclick');
    act(() => void fireEvent.click(item(VIDEO_ASSET.id)));
    act(() => void fireEvent.click(item(IMAGE_ASSET.id), { ctrlKey: true }));
    act(() => void fireEvent.contextMenu(item(IMAGE_ASSET.id)));
    act(() => void fireEvent.click(screen.getByRole('menuitem', { name: '删除 2 项' })));
    expect(removed).toHaveBeenLastCalledWith({ projectId, assetIds: [VIDEO_ASSET.id, IMAGE_ASSET.id] }, 'mouseclick');
    unbindAction('remove-media-assets', removed);
  });
});
