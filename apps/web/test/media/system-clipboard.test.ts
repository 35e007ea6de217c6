// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { clipboardEntryText, handleEditorCopy } from '@/editor/clipboard/system-copy';
import { pastedFileName, readClipboardMedia } from '@/editor/media/system-clipboard';
import { setTracks, setupEditor, text, track, video } from '../core/fixtures';

const item = (types: Record<string, Blob>) => ({ types: Object.keys(types), getType: async (type: string) => types[type] }) as unknown as ClipboardItem;
const reader = (items: ClipboardItem[] | Error) => ({
  read: vi.fn(() => (items instanceof Error ? Promise.reject(items) : Promise.resolve(items))),
});

describe('the system clipboard read during a paste', () => {
  it('takes a copied picture, asking the clipboard at once, before any wait', async () => {
    const clipboard = reader([item({ 'text/html': new Blob(['<img>']), 'image/png': new Blob(['png']) })]);
    const copiedFiles = vi.fn(async () => []);
    const reading = readClipboardMedia({ clipboard, copiedFiles });
    expect(clipboard.read).toHaveBeenCalledOnce();
    const files = await reading;
    expect(files.map((f) => [f.name, f.type, f.size])).toEqual([['image.png', 'image/png', 3]]);
    expect(copiedFiles).not.toHaveBeenCalled();
  });

  it.each([
    ['holds only text', reader([item({ 'text/uri-list': new Blob(['file:///a.mp4']) })])],
    ['cannot be read', reader(new Error('NotAllowedError'))],
  ])('when the clipboard %s, takes the media files copied in a file manager', async (_case, clipboard) => {
    const clip = new File(['v'], 'clip.mp4', { type: 'video/mp4' });
    const files = await readClipboardMedia({ clipboard, copiedFiles: async () => [clip, new File(['t'], 'notes.txt', { type: 'text/plain' })] });
    expect(files).toEqual([clip]);
  });

  it('gives nothing when the shell cannot hand the files over', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await readClipboardMedia({ clipboard: reader([]), copiedFiles: async () => Promise.reject(new Error('the page is gone')) })).toEqual([]);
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
});
