// Leaving the editor and closing the window keep the last edit and a current card picture.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FrameRenderer } from '@/editor/lifecycle';
import { THUMBNAIL_REFRESH_MS } from '@/editor/lifecycle/project-lifecycle';
import { SAVE_DEBOUNCE_MS } from '@/editor/managers/save-manager';
import { buildStoredEditor } from './stored-editor';
import { setTracks, text, track } from './fixtures';

afterEach(() => vi.restoreAllMocks());

function rendererOf(renderStill: FrameRenderer['renderStill']): FrameRenderer {
  return { renderStill, mixAudio: async () => null, startExport: () => { throw new Error('no export here'); } };
}

const still = (url: string) => ({ toDataURL: () => url, toBlob: () => {} });

describe('leaving the editor', () => {
  it.each([
    ['a renderer that throws', rendererOf(async () => { throw new Error('GPU lost'); }), undefined],
    ['a renderer that makes nothing', rendererOf(async () => null), undefined],
    ['a working renderer', rendererOf(async () => still('data:image/png;exit')), 'data:image/png;exit'],
  ])('with %s stores the last edit before closing', async (_name, renderer, thumbnail) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { editor, lifecycle, storage } = buildStoredEditor({ renderer });
    const id = await lifecycle.createNewProject({ name: '退出' });
    setTracks(editor, { overlay: [track('t', 'text', [text('last-edit', 0, 1)])] });
    await lifecycle.prepareExit();
    lifecycle.closeProject();
    const stored = await storage.loadProject({ id });
    expect(stored?.scenes[0].tracks.overlay.flatMap((t) => t.elements.map((e) => e.id))).toEqual(['last-edit']);
    expect(stored?.metadata.thumbnail).toBe(thumbnail);
  });
});

describe('the card picture while editing', () => {
  it('is refreshed after edits, at most once per period, without leaving the editor', async () => {
    let n = 0;
    const renderStill = vi.fn(async () => still(`data:image/png;${++n}`));
    const { editor, lifecycle, storage } = buildStoredEditor({ renderer: rendererOf(renderStill) });
    const id = await lifecycle.createNewProject({ name: '卡片' });
    setTracks(editor, { overlay: [track('t', 'text', [text('a', 0, 1)])] });
    setTracks(editor, { overlay: [track('t', 'text', [text('b', 0, 1)])] });
    await vi.waitFor(async () => expect((await storage.loadProject({ id }))?.metadata.thumbnail).toBe('data:image/png;1'));
    setTracks(editor, { overlay: [track('t', 'text', [text('c', 0, 1)])] });
    await new Promise((r) => setTimeout(r, 1200));
    expect(renderStill).toHaveBeenCalledTimes(1);
    lifecycle.closeProject();
  });

  it('waits for playback to stop: drawing it would hold the playing page', async () => {
    let n = 0;
    const renderStill = vi.fn(async () => still(`data:image/png;${++n}`));
    const { editor, lifecycle, storage } = buildStoredEditor({ renderer: rendererOf(renderStill) });
    const id = await lifecycle.createNewProject({ name: '播放中' });
    const thumbnail = async () => (await storage.loadProject({ id }))?.metadata.thumbnail;
    setTracks(editor, { overlay: [track('t', 'text', [text('a', 0, 600)])] });
    await vi.waitFor(async () => expect(await thumbnail()).toBe('data:image/png;1'));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    try {
      editor.playback.play();
      setTracks(editor, { overlay: [track('t', 'text', [text('b', 0, 600)])] });
      await vi.advanceTimersByTimeAsync(THUMBNAIL_REFRESH_MS + 5 * SAVE_DEBOUNCE_MS);
      expect(editor.playback.getIsPlaying()).toBe(true);
      expect(renderStill).toHaveBeenCalledTimes(1);
      editor.playback.pause();
      await vi.advanceTimersByTimeAsync(SAVE_DEBOUNCE_MS);
    } finally {
      vi.useRealTimers();
    }
    await vi.waitFor(async () => expect(await thumbnail()).toBe('data:image/png;2'));
    expect(renderStill).toHaveBeenCalledTimes(2);
    lifecycle.closeProject();
  });
});
