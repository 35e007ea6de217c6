import { afterEach, describe, expect, it, vi } from 'vitest';
import { registerDefaultGraphics } from '@/model/graphics/registry';
import { addDefaultText } from '@/editor/actions/add-text';
import { setupEditor, tracksOf } from '../../../test/core/fixtures';
import { addStickerToTimeline, ADD_STICKER_FAILED, stickerDragData } from './add-sticker';
import { useStickersStore } from '../../model/stickers/store';
import type { StickerItem } from '../../model/stickers/types';

registerDefaultGraphics();
afterEach(() => vi.restoreAllMocks());

const flag: StickerItem = { id: 'flags:CN', provider: 'flags', name: 'China', previewUrl: '/flags/cn.svg', metadata: { code: 'CN' } };
const triangle: StickerItem = {
  id: 'shapes:triangle',
  provider: 'shapes',
  name: 'Polygon',
  previewUrl: 'data:',
  metadata: { definitionId: 'polygon', params: { sides: 3 } },
};

const overlayElements = (editor: ReturnType<typeof setupEditor>) => tracksOf(editor).overlay.flatMap((t) => t.elements.map((e) => ({ track: t.type, e })));

describe('adding stickers and text', () => {
  it('adds a flag as a sticker element at the playhead with the size of its image, and remembers it', async () => {
    const editor = setupEditor();
    useStickersStore.setState({ recentStickers: [], viewMode: 'search' });
    editor.playback.seek({ time: 0 });
    expect(await addStickerToTimeline(editor, flag, { loadImage: async () => ({ width: 0, height: 0 }) })).toBe(true);
    const [{ track, e }] = overlayElements(editor);
    expect(track).toBe('graphic');
    expect(e).toMatchObject({ type: 'sticker', stickerId: 'flags:CN', name: 'China', intrinsicWidth: 200, intrinsicHeight: 200, startTime: 0 });
    expect(useStickersStore.getState().recentStickers).toEqual(['flags:CN']);
  });

  it('adds a shape as a graphic element with its preset parameters', async () => {
    const editor = setupEditor();
    await addStickerToTimeline(editor, triangle);
    const [{ e }] = overlayElements(editor);
    expect(e).toMatchObject({ type: 'graphic', definitionId: 'polygon', name: 'Polygon' });
    expect(e.params).toMatchObject({ sides: 3, fill: '#ffffff', 'transform.scaleX': 1 });
    expect(stickerDragData(triangle)).toEqual({ id: 'shapes:triangle', type: 'graphic', name: 'Polygon', definitionId: 'polygon', params: { sides: 3 } });
    expect(stickerDragData(flag)).toEqual({ id: 'flags:CN', type: 'sticker', name: 'China', stickerId: 'flags:CN' });
  });

  it('logs and shows a toast when the element cannot be built', async () => {
    const errors: string[] = [];
    const editor = setupEditor({ toast: { error: (m) => errors.push(m) } });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await addStickerToTimeline(editor, { ...triangle, metadata: { definitionId: 'blob' } })).toBe(false);
    expect(errors).toEqual([ADD_STICKER_FAILED]);
    expect(log).toHaveBeenCalledWith('Failed to add sticker:', expect.any(Error));
  });

  it('adds the default text on a text track', () => {
    const editor = setupEditor();
    addDefaultText(editor);
    const [{ track, e }] = overlayElements(editor);
    expect(track).toBe('text');
    expect(e.params).toMatchObject({ content: 'Default text', fontSize: 15, fontFamily: 'Arial' });
  });
});
