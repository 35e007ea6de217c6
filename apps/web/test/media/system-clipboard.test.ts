// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { clipboardEntryText, copySelectionEverywhere, handleEditorCopy, watchPageTextSelection } from '@/editor/clipboard/system-copy';
import { pastedFileName, readClipboardMedia, readCopiedFilesAnswer } from '@/editor/media/system-clipboard';
import { buildTextElement } from '@/model/timeline/builders';
import type { TimelineElement } from '@/model/timeline/types';
import { S, setTracks, setupEditor, text, track, video } from '../core/fixtures';

const item = (types: Record<string, Blob>) => ({ types: Object.keys(types), getType: async (type: string) => types[type] }) as unknown as ClipboardItem;
const reader = (items: ClipboardItem[] | Error) => ({
  read: vi.fn(() => (items instanceof Error ? Promise.reject(items) : Promise.resolve(items))),
});

describe('the system clipboard read during a paste', () => {
  it('takes a copied picture, asking the clipboard at once, before any wait', async () => {
    const clipboard = reader([item({ 'text/html': new Blob(['<img>']), 'image/png': new Blob(['png']) })]);
    const copiedFiles = vi.fn(async () => ({ files: [], refused: [] }));
    const reading = readClipboardMedia({ clipboard, copiedFiles });
    expect(clipboard.read).toHaveBeenCalledOnce();
    const { files, refused } = await reading;
    expect(files.map((f) => [f.name, f.type, f.size])).toEqual([['image.png', 'image/png', 3]]);
    expect(refused).toEqual([]);
    expect(copiedFiles).not.toHaveBeenCalled();
  });

  it.each([
    ['holds only text', reader([item({ 'text/uri-list': new Blob(['file:///a.mp4']) })])],
    ['cannot be read', reader(new Error('NotAllowedError'))],
  ])('when the clipboard %s, takes the media files copied in a file manager and names the rest', async (_case, clipboard) => {
    const clip = new File(['v'], 'clip.mp4', { type: 'video/mp4' });
    // The shell's answer as the page's global hands it over.
    const answer = { files: [clip, new File(['t'], 'notes.txt', { type: 'text/plain' }), 'not a file'], refused: [{ name: 'gone.mp4', reason: 'missing' }, { name: 7, reason: 'missing' }, { name: 'x', reason: 'odd' }] };
    const found = await readClipboardMedia({ clipboard, copiedFiles: async () => readCopiedFilesAnswer(answer) });
    expect(found).toEqual({ files: [clip], refused: [{ name: 'gone.mp4', reason: 'missing' }, { name: 'notes.txt', reason: 'not_media' }] });
  });

  it('gives nothing when the shell cannot hand the files over', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await readClipboardMedia({ clipboard: reader([]), copiedFiles: async () => Promise.reject(new Error('the page is gone')) })).toEqual({ files: [], refused: [] });
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  it.each([
    ['image/png', 'image.png'],
    ['image/jpeg', 'image.jpg'],
    ['audio/mpeg', 'audio.mp3'],
    ['image/svg+xml', 'image.svg'],
  ])('names a pasted %s %s', (type, name) => expect(pastedFileName(type)).toBe(name));
});

describe('an editor copy', () => {
  function copyEvent() {
    const data = new Map<string, string>();
    return {
      event: { clipboardData: { setData: (type: string, value: string) => data.set(type, value) }, preventDefault: vi.fn() } as unknown as ClipboardEvent & {
        preventDefault: ReturnType<typeof vi.fn>;
      },
      data,
    };
  }

  it('puts the selected elements in the editor clipboard and their names on the system clipboard', () => {
    const editor = setupEditor();
    setTracks(editor, { overlay: [track('tx', 'text', [text('t1', 0, 2)])], main: [video('a', 0, 4)] });
    const { event, data } = copyEvent();
    handleEditorCopy(event, { editor, activeElement: () => document.body });
    expect(event.preventDefault).not.toHaveBeenCalled();
    expect(editor.clipboard.hasEntry()).toBe(false);

    editor.selection.setSelectedElements({ elements: [{ trackId: 'tx', elementId: 't1' }, { trackId: editor.scenes.getActiveScene().tracks.main.id, elementId: 'a' }] });
    handleEditorCopy(event, { editor, activeElement: () => document.body });
    expect(event.preventDefault).toHaveBeenCalled();
    const entry = editor.clipboard.getEntry()!;
    expect(entry.type).toBe('elements');
    expect(data.get('text/plain')).toBe(clipboardEntryText(entry));
    expect(data.get('text/plain')!.split('\n')).toHaveLength(2);
  });

  it('leaves a text field\'s copy to the field', () => {
    const editor = setupEditor();
    setTracks(editor, { main: [video('a', 0, 4)] });
    editor.selection.setSelectedElements({ elements: [{ trackId: editor.scenes.getActiveScene().tracks.main.id, elementId: 'a' }] });
    const field = document.createElement('input');
    const { event } = copyEvent();
    handleEditorCopy(event, { editor, activeElement: () => field });
    expect(event.preventDefault).not.toHaveBeenCalled();
    expect(editor.clipboard.hasEntry()).toBe(false);
  });

  it('puts a text element\'s words on the system clipboard, not its name', () => {
    const editor = setupEditor();
    const words = { ...buildTextElement({ raw: { name: 'Text', duration: 2 * S, params: { content: '你好，世界' } }, startTime: 0 }), id: 'w' } as TimelineElement;
    setTracks(editor, { overlay: [track('tx', 'text', [words])], main: [video('a', 0, 4)] });
    editor.selection.setSelectedElements({ elements: [{ trackId: 'tx', elementId: 'w' }, { trackId: editor.scenes.getActiveScene().tracks.main.id, elementId: 'a' }] });
    const { event, data } = copyEvent();
    handleEditorCopy(event, { editor, activeElement: () => document.body });
    expect(data.get('text/plain')).toBe('你好，世界\na');
  });

  it('leaves Ctrl+C to the browser for text chosen after the elements, or inside an open overlay', async () => {
    const editor = setupEditor();
    setTracks(editor, { main: [video('a', 0, 4)] });
    const mainId = editor.scenes.getActiveScene().tracks.main.id;
    const paragraph = document.body.appendChild(document.createElement('p'));
    paragraph.textContent = '分析结果：节奏偏慢';
    const watch = watchPageTextSelection(document, editor);
    const selectText = async () => {
      document.getSelection()!.selectAllChildren(paragraph);
      // selectionchange is queued, not dispatched at once.
      await new Promise((resolve) => setTimeout(resolve, 0));
    };
    const copied = (extra: { hasOpenOverlay?: () => boolean } = {}) => {
      const { event } = copyEvent();
      handleEditorCopy(event, { editor, activeElement: () => document.body, pageTextChosen: watch.chosen, ...extra });
      return event.preventDefault.mock.calls.length > 0;
    };
    editor.selection.setSelectedElements({ elements: [{ trackId: mainId, elementId: 'a' }] });
    await selectText();
    expect(copied()).toBe(false);
    // Elements chosen after the text (a click on the timeline that left the text selected) are copied.
    editor.selection.setSelectedElements({ elements: [{ trackId: mainId, elementId: 'a' }] });
    expect(copied()).toBe(true);
    expect(copied({ hasOpenOverlay: () => true })).toBe(false);
    watch.dispose();
    paragraph.remove();
  });

  it('the menu\'s copy fills the editor clipboard and writes its text to the system clipboard; nothing selected writes nothing', () => {
    const editor = setupEditor();
    setTracks(editor, { main: [video('a', 0, 4)] });
    const write = vi.fn(async () => true);
    expect(copySelectionEverywhere(editor, write)).toBe(false);
    expect(write).not.toHaveBeenCalled();
    editor.selection.setSelectedElements({ elements: [{ trackId: editor.scenes.getActiveScene().tracks.main.id, elementId: 'a' }] });
    expect(copySelectionEverywhere(editor, write)).toBe(true);
    expect(editor.clipboard.getEntry()?.type).toBe('elements');
    expect(write).toHaveBeenCalledWith('a');
  });
});
