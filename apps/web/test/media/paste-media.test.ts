import { describe, expect, it, vi } from 'vitest';
import { handleMediaPaste, isTypableElement } from '@/editor/media/paste-media';
import type { MediaProcessingPlatform } from '@/editor/media/process-media';
import type { RefusedPaste } from '@/editor/media/system-clipboard';
import { pickFiles } from '@/editor/media/use-file-upload';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { setupEditor, S } from '../core/fixtures';

const platform: MediaProcessingPlatform = {
  canStoreFile: async () => ({ canStore: true, reason: 'enough-space', availableBytes: null }),
  createObjectUrl: () => 'blob:x',
  revokeObjectUrl: () => {},
  loadImage: async () => ({ width: 100, height: 50, image: {} as CanvasImageSource }),
  renderThumbnail: () => 'data:image/jpeg;t',
  readVideoFile: async () => Promise.reject(new Error('unused')),
  readMediaDuration: async () => 3,
  yieldToEventLoop: async () => {},
};

function pasteEvent(files: File[], isTrusted = false) {
  return {
    isTrusted,
    clipboardData: { items: files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f })) },
    preventDefault: vi.fn(),
  } as unknown as ClipboardEvent & { preventDefault: ReturnType<typeof vi.fn> };
}

const element = (tagName: string, extra: Record<string, unknown> = {}) => ({ tagName, ...extra }) as unknown as Element;

function deps(editor: ReturnType<typeof setupEditor>, focused: Element | null = null) {
  return { editor, platform, notify: { error: vi.fn() }, toast: { promise: vi.fn() }, activeElement: () => focused, waitForPaint: async () => {} };
}

describe('pasting media', () => {
  it.each([
    [element('INPUT', { type: 'text' }), true],
    [element('TEXTAREA'), true],
    [element('DIV', { isContentEditable: true }), true],
    [element('INPUT', { type: 'checkbox' }), false],
    [element('BUTTON'), false],
    [null, false],
  ])('typable focus %#', (el, expected) => {
    expect(isTypableElement(el)).toBe(expected);
  });

  it('does nothing while a text field has focus', async () => {
    const editor = setupEditor();
    const event = pasteEvent([new File(['x'], 'a.png', { type: 'image/png' })]);
    await handleMediaPaste(event, deps(editor, element('INPUT', { type: 'text' })));
    expect(event.preventDefault).not.toHaveBeenCalled();
    expect(editor.media.getAssets()).toHaveLength(0);
  });

  it('places two pasted images at the playhead, one undoable entry each', async () => {
    const editor = setupEditor();
    vi.spyOn(editor.playback, 'getCurrentTime').mockReturnValue(2 * S);
    const event = pasteEvent([new File(['a'], 'a.png', { type: 'image/png' }), new File(['b'], 'b.png', { type: 'image/png' })]);
    await handleMediaPaste(event, deps(editor));
    expect(event.preventDefault).toHaveBeenCalled();
    expect(editor.media.getAssets().map((a) => a.name)).toEqual(['a.png', 'b.png']);
    const tracks = getTracksInDisplayOrder(editor.scenes.getActiveScene().tracks).filter((t) => t.elements.length > 0);
    // Both are inserted at the playhead; automatic placement puts them on two tracks.
    expect(tracks).toHaveLength(2);
    expect(tracks.some((t) => (t.elements as ReadonlyArray<{ startTime: number }>)[0].startTime === 2 * S)).toBe(true);
    editor.command.undo();
    expect(editor.media.getAssets().map((a) => a.name)).toEqual(['a.png']);
  });

  it('a pasted picture whose store fails is taken back out with its clip', async () => {
    const editor = setupEditor();
    vi.spyOn(editor.services.storage, 'saveMediaAsset').mockRejectedValue(new Error('disk gone'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await handleMediaPaste(pasteEvent([new File(['a'], 'a.png', { type: 'image/png' })]), deps(editor));
    await vi.waitFor(() => expect(editor.media.getAssets()).toEqual([]));
    expect(getTracksInDisplayOrder(editor.scenes.getActiveScene().tracks).flatMap((t): readonly unknown[] => t.elements)).toEqual([]);
    vi.restoreAllMocks();
  });

  it('runs the element paste when the clipboard holds no file at all', async () => {
    const editor = setupEditor();
    const paste = vi.spyOn(editor.clipboard, 'paste');
    const event = pasteEvent([]);
    await handleMediaPaste(event, deps(editor));
    expect(event.preventDefault).toHaveBeenCalled();
    expect(paste).toHaveBeenCalled();
  });

  it('names each copied file it cannot take, with the reason, instead of pasting the copied elements again', async () => {
    const editor = setupEditor();
    const paste = vi.spyOn(editor.clipboard, 'paste');
    const picture = new File(['p'], 'ok.png', { type: 'image/png' });
    const cases = [
      { event: pasteEvent([new File(['t'], 'notes.txt', { type: 'text/plain' })]), read: { files: [], refused: [] }, assets: 0, notes: [['Unsupported file type: notes.txt']] },
      {
        event: pasteEvent([], true),
        read: { files: [picture], refused: [{ name: 'gone.mp4', reason: 'missing' as const }, { name: 'secret.mp3', reason: 'unreadable' as const }] },
        assets: 1,
        notes: [
          ['无法粘贴 gone.mp4', { description: '文件已不存在。' }],
          ['无法粘贴 secret.mp3', { description: '无法读取该文件。' }],
        ],
      },
      { event: pasteEvent([], true), read: { files: [], refused: [{ name: 'gone.png', reason: 'missing' as const }] }, assets: 1, notes: [['无法粘贴 gone.png', { description: '文件已不存在。' }]] },
    ];
    for (const { event, read, assets, notes } of cases) {
      const d = { ...deps(editor), readSystemClipboard: async () => read };
      await handleMediaPaste(event, d);
      expect(d.notify.error.mock.calls).toEqual(notes);
      expect(editor.media.getAssets()).toHaveLength(assets);
    }
    expect(paste).not.toHaveBeenCalled();
  });

  it('the user\'s paste reads what the event does not show from the system clipboard, before any element paste', async () => {
    const editor = setupEditor();
    const paste = vi.spyOn(editor.clipboard, 'paste');
    const picture = new File(['p'], 'image.png', { type: 'image/png' });
    const readSystemClipboard = vi.fn(async () => ({ files: [picture], refused: [] as RefusedPaste[] }));
    // A page's own synthetic paste may not read the user's clipboard.
    await handleMediaPaste(pasteEvent([]), { ...deps(editor), readSystemClipboard });
    expect(readSystemClipboard).not.toHaveBeenCalled();
    expect(paste).toHaveBeenCalledTimes(1);
    await handleMediaPaste(pasteEvent([], true), { ...deps(editor), readSystemClipboard });
    expect(editor.media.getAssets().map((a) => a.name)).toEqual(['image.png']);
    expect(paste).toHaveBeenCalledTimes(1);
    readSystemClipboard.mockResolvedValue({ files: [], refused: [] });
    await handleMediaPaste(pasteEvent([], true), { ...deps(editor), readSystemClipboard });
    expect(paste).toHaveBeenCalledTimes(2);
  });

  it('a drop gives every file with multiple choice, else only the first', () => {
    const files = [new File(['1'], '1'), new File(['2'], '2')];
    expect(pickFiles(files, true)).toHaveLength(2);
    expect(pickFiles(files, false).map((f) => f.name)).toEqual(['1']);
    expect(pickFiles(null, true)).toEqual([]);
  });
});
