// Leaving the editor and closing the window keep the last edit and a current card picture; a
// still whose render never answers (a stalled decoder) keeps no one waiting, and a store that does
// not answer keeps the project open rather than closing it unstored.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FrameRenderer } from '@/editor/lifecycle';
import { EXIT_THUMBNAIL_LIMIT_MS, PLAYHEAD_STILL_MS, THUMBNAIL_REFRESH_MS } from '@/editor/lifecycle/card-picture';
import { STILL_RENDER_LIMIT_MS } from '@/editor/lifecycle/renderer-actions';
import { EXIT_SAVE_LIMIT_MS } from '@/editor/lifecycle/exit';
import { TYPING_PAUSE_MS } from '@/editor/core/interaction';
import { SAVE_DEBOUNCE_MS } from '@/editor/managers/save-manager';
import { leaveEditor } from '@/ui/shell/editor/exit-project';
import { RootNode } from '@/render/rendering/scene';
import { buildStoredEditor } from './stored-editor';
import { GESTURE_WAIT_MS } from '@/editor/lifecycle/project-switch';
import { handleMediaPaste } from '@/editor/media/paste-media';
import type { MediaProcessingPlatform } from '@/editor/media/process-media';
import { until } from '../wait';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { S, setTracks, text, track, tracksOf, video } from './fixtures';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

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

describe('退出项目 while the person still acts', () => {
  const startsOf = (tracks: { main: { elements: ReadonlyArray<{ startTime: number; duration: number }> } } | undefined) =>
    tracks?.main.elements.map((e) => [e.startTime / S, e.duration / S]);

  // What the person releases, and a field opened and left, while the last save writes or the card
  // picture renders (the project still shown), is stored before the project is closed.
  it.each(['save', 'card picture'] as const)('stores what the person commits while its %s runs', async (during) => {
    let letGo!: () => void;
    const held = new Promise<void>((resolve) => (letGo = resolve));
    let reached = false;
    const hold = async () => {
      reached = true;
      await held;
    };
    const renderer = rendererOf(async () => {
      if (during === 'card picture') await hold();
      return still('data:image/png;card');
    });
    const { editor, lifecycle, storage } = buildStoredEditor({ renderer });
    const id = await lifecycle.createNewProject({ name: '退出时还在改' });
    setTracks(editor, { main: [video('before', 0, 1)] });
    const save = storage.saveProject.bind(storage);
    vi.spyOn(storage, 'saveProject').mockImplementation(async (args) => {
      if (during === 'save' && !reached) await hold();
      return save(args);
    });
    const navigate = vi.fn();
    const leaving = leaveEditor(lifecycle, navigate);
    await until(() => reached, `the exit's ${during}`);
    const trim = editor.interaction.openSession({ kind: 'gesture' });
    trim.preview({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'before', patch: { duration: 2 * S } }] });
    trim.release();
    editor.drafts.begin({ commit: () => void setTracks(editor, { main: [video('before', 0, 2), video('picked', 2, 1)] }) });
    letGo();
    await leaving;
    expect([navigate.mock.calls.length, editor.project.getActiveOrNull(), editor.drafts.count()]).toEqual([1, null, 0]);
    expect(startsOf((await storage.loadProject({ id }))?.scenes[0].tracks)).toEqual([
      [0, 2],
      [2, 1],
    ]);
  });
});

describe('退出项目 while the store does not answer', () => {
  it('once the save has had its time, says why and leaves the project open with the edit, which a later leaving stores', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { editor, lifecycle, storage } = buildStoredEditor({ renderer: rendererOf(async () => still('data:image/png;never')) });
    const id = await lifecycle.createNewProject({ name: '存不进去' });
    setTracks(editor, { overlay: [track('t', 'text', [text('unsaved', 0, 1)])] });
    // The store answers only once the test lets it.
    let answer!: () => void;
    const save = storage.saveProject.bind(storage);
    const write = vi.spyOn(storage, 'saveProject').mockImplementation(async (args) => {
      await new Promise<void>((resolve) => (answer = resolve));
      return save(args);
    });
    const navigate = vi.fn();
    const leaving = leaveEditor(lifecycle, navigate);
    // The write is asked for on real time (the store's own turns); the limit runs from the exit's start.
    while (write.mock.calls.length === 0) await new Promise((resolve) => setImmediate(resolve));
    await vi.advanceTimersByTimeAsync(EXIT_SAVE_LIMIT_MS - 1);
    expect(navigate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(await leaving).toEqual({ left: false, reason: `保存没有在 ${EXIT_SAVE_LIMIT_MS / 1000} 秒内完成。` });
    expect([navigate.mock.calls.length, editor.project.getActiveOrNull()?.metadata.id, tracksOf(editor).overlay[0]?.elements[0]?.id]).toEqual([0, id, 'unsaved']);
    vi.useRealTimers();
    write.mockRestore();
    answer();
    expect(await leaveEditor(lifecycle, navigate)).toEqual({ left: true });
    expect(navigate).toHaveBeenCalledTimes(1);
    expect((await storage.loadProject({ id }))?.scenes[0].tracks.overlay.flatMap((t) => t.elements.map((e) => e.id))).toEqual(['unsaved']);
  });
});

describe('closing the project', () => {
  it('lets the decoders and frames of its media go while the list still names them, so it opens afresh', async () => {
    const evicted: string[] = [];
    const services = { media: { createObjectUrl: () => 'blob:clip', revokeObjectUrl: () => {}, evictAsset: ({ assetId }: { assetId: string }) => evicted.push(assetId) } };
    const { lifecycle, media } = buildStoredEditor({ services });
    const id = await lifecycle.createNewProject({ name: '素材' });
    const asset = await media.addMediaAsset({ projectId: id, asset: { name: 'a.png', type: 'image', file: new File(['img'], 'a.png', { type: 'image/png' }) } });
    await lifecycle.prepareExit();
    lifecycle.closeProject();
    expect(evicted).toEqual([asset!.id]);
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

  it('is not made again for a press let go without moving, nor for a gesture cancelled before it showed anything', async () => {
    const renderStill = vi.fn(async () => still('data:image/png;again'));
    const { editor, lifecycle } = buildStoredEditor({ renderer: rendererOf(renderStill) });
    await lifecycle.createNewProject({ name: '卡片' });
    editor.interaction.openSession().release();
    editor.interaction.openSession().cancel();
    expect((await lifecycle.prepareExit()).stored).toBe(true);
    expect(renderStill).not.toHaveBeenCalled();
    lifecycle.closeProject();
  });

  it('waits while the person seeks, and comes once the playhead stands still', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const renderStill = vi.fn(async () => still('data:image/png;still'));
    const { editor, lifecycle } = buildStoredEditor({ renderer: rendererOf(renderStill) });
    await lifecycle.createNewProject({ name: '静止' });
    setTracks(editor, { overlay: [track('t', 'text', [text('a', 0, 8)])] });
    for (let second = 1; second <= 5; second++) {
      editor.playback.seek({ time: second * 120000 });
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(renderStill).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(PLAYHEAD_STILL_MS);
    expect(renderStill).toHaveBeenCalledTimes(1);
    lifecycle.closeProject();
  });

  it('gives way to a seek while it renders, letting that render go, and is made once the playhead stands still again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const signals: AbortSignal[] = [];
    const renderStill = vi.fn(({ signal }: { signal?: AbortSignal }) => {
      signals.push(signal!);
      // The first render would never end; the one after the seek comes at once.
      return signals.length === 1 ? new Promise<never>(() => {}) : Promise.resolve(still('data:image/png;after'));
    });
    const { editor, lifecycle, storage } = buildStoredEditor({ renderer: rendererOf(renderStill) });
    const id = await lifecycle.createNewProject({ name: '让路' });
    setTracks(editor, { overlay: [track('t', 'text', [text('a', 0, 8)])] });
    await vi.advanceTimersByTimeAsync(1000);
    expect(renderStill).toHaveBeenCalledTimes(1);
    editor.playback.seek({ time: 120000 });
    expect(signals[0].aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(PLAYHEAD_STILL_MS - 1);
    expect(renderStill).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(renderStill).toHaveBeenCalledTimes(2);
    await vi.waitFor(async () => expect((await storage.loadProject({ id }))?.metadata.thumbnail).toBe('data:image/png;after'));
    lifecycle.closeProject();
  });
});

describe('a still whose render never answers', () => {
  /** A renderer whose stills never come; `signals` has the signal of each render asked for. */
  function stalled() {
    const signals: AbortSignal[] = [];
    const renderer = rendererOf(({ signal }) => {
      signals.push(signal!);
      return new Promise(() => {});
    });
    return { renderer, signals };
  }

  it('leaving waits for the card picture only so long: the edit is stored, the old card kept, the render let go', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { renderer, signals } = stalled();
    const { editor, lifecycle, storage } = buildStoredEditor({ renderer });
    const id = await lifecycle.createNewProject({ name: '卡住' });
    lifecycle.updateThumbnail({ thumbnail: 'data:image/png;old' });
    setTracks(editor, { overlay: [track('t', 'text', [text('last-edit', 0, 1)])] });
    let left = false;
    const exit = lifecycle.prepareExit().then(() => {
      left = true;
    });
    // The edit is written first (storage answers on real time); then the card picture is asked for.
    while (signals.length === 0) await new Promise((resolve) => setImmediate(resolve));
    await vi.advanceTimersByTimeAsync(EXIT_THUMBNAIL_LIMIT_MS - 1);
    expect(left).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await exit;
    expect(signals[0].aborted).toBe(true);
    lifecycle.closeProject();
    const stored = await storage.loadProject({ id });
    expect(stored?.scenes[0].tracks.overlay.flatMap((t) => t.elements.map((e) => e.id))).toEqual(['last-edit']);
    expect(stored?.metadata.thumbnail).toBe('data:image/png;old');
  });

  it('a snapshot fails with the time limit in its message and lets the render go', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { renderer: frames, signals } = stalled();
    const { editor, lifecycle, renderer } = buildStoredEditor({ renderer: frames });
    await lifecycle.createNewProject({ name: '快照' });
    setTracks(editor, { overlay: [track('t', 'text', [text('a', 0, 1)])] });
    editor.renderer.setRenderTree({ renderTree: new RootNode() });
    const snapshot = renderer.saveSnapshot();
    await vi.advanceTimersByTimeAsync(STILL_RENDER_LIMIT_MS);
    expect(await snapshot).toEqual({ success: false, error: '画面在 15 秒内没有渲染出来，已停止等待' });
    expect(signals[0].aborted).toBe(true);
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
      await vi.advanceTimersByTimeAsync(PLAYHEAD_STILL_MS);
    } finally {
      vi.useRealTimers();
    }
    await vi.waitFor(async () => expect(await thumbnail()).toBe('data:image/png;2'));
    expect(renderStill).toHaveBeenCalledTimes(2);
    lifecycle.closeProject();
  });
});

describe('退出项目 while the person types into a field', () => {
  // The exit's gate gives up on the typing at once (its bound set to 0): the field is committed as it
  // stands, keys still coming or paused, and the notice says so.
  it.each([
    ['keys still coming', false],
    ['paused', true],
  ])('with %s', async (_name, paused) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const info = vi.fn();
    const { editor, lifecycle, storage } = buildStoredEditor({ services: { toast: { error: vi.fn(), info } } });
    lifecycle.gestureWaitMs = 0;
    const id = await lifecycle.createNewProject({ name: '退出时还在打字' });
    setTracks(editor, { overlay: [track('t', 'text', [text('title', 0, 1)])] });
    const close = vi.fn();
    const binding = editor.drafts.begin({
      field: '内容',
      commit: () => {
        setTracks(editor, { overlay: [track('t', 'text', [text('title', 0, 1), text('typed', 1, 1)])] });
        return 'kept';
      },
      close,
    });
    editor.drafts.noteInput(binding);
    if (paused) await vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS);
    await leaveEditor(lifecycle, () => {});
    const stored = await storage.loadProject({ id });
    expect(stored?.scenes[0].tracks.overlay.flatMap((t) => t.elements.map((e) => e.id))).toEqual(['title', 'typed']);
    expect([editor.project.getActiveOrNull(), editor.drafts.count(), close.mock.calls.length]).toEqual([null, 0, 1]);
    expect(info.mock.calls.map(([notice]) => notice)).toEqual(['已退出项目「退出时还在打字」，「内容」的编辑已按输入保存']);
  });
});

describe('退出项目 while media are coming in', () => {
  /** A paste of one picture whose reading ends when `finish` is called; the clips and media stored in the project once it is left. */
  async function pasteThenLeave(finishAfterMs: number | null) {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { editor, lifecycle, storage } = buildStoredEditor();
    const id = await lifecycle.createNewProject({ name: '退出时的素材' });
    let finish!: () => void;
    const read = new Promise<{ width: number; height: number; image: CanvasImageSource }>((resolve) => (finish = () => resolve({ width: 10, height: 10, image: {} as CanvasImageSource })));
    const platform: MediaProcessingPlatform = {
      canStoreFile: async () => ({ canStore: true, reason: 'enough-space', availableBytes: null }),
      createObjectUrl: () => 'blob:pic',
      revokeObjectUrl: () => {},
      loadImage: () => read,
      renderThumbnail: () => 'data:image/jpeg;t',
      readVideoFile: async () => Promise.reject(new Error('unused')),
      readMediaDuration: async () => 3,
      yieldToEventLoop: async () => {},
    };
    const file = new File(['pic'], 'pic.png', { type: 'image/png' });
    const event = { isTrusted: false, clipboardData: { items: [{ kind: 'file', type: file.type, getAsFile: () => file }] }, preventDefault: () => {} } as unknown as ClipboardEvent;
    const pasting = handleMediaPaste(event, { editor, platform, notify: { error: () => {} }, toast: { promise: () => {} }, activeElement: () => null, waitForPaint: async () => {} });
    const navigate = vi.fn();
    const leaving = leaveEditor(lifecycle, navigate);
    // The picture is read in time, or the exit's wait at the gate runs out first; the stores work on real time.
    await vi.advanceTimersByTimeAsync(finishAfterMs ?? GESTURE_WAIT_MS);
    if (finishAfterMs !== null) finish();
    await until(() => navigate.mock.calls.length > 0, 'the projects page');
    finish();
    await pasting;
    await leaving;
    const stored = await storage.loadProject({ id });
    return {
      clips: stored ? getTracksInDisplayOrder(stored.scenes[0].tracks).flatMap((t) => t.elements.map((e) => e.name)) : null,
      media: (await storage.loadAllMediaAssets({ projectId: id })).map((m) => m.name),
    };
  }

  it('waits for media that land within its bound: they are stored whole, with their clip, before the last save', async () => {
    expect(await pasteThenLeave(1_000)).toEqual({ clips: ['pic.png'], media: ['pic.png'] });
  });

  it('gives the project up once its bound has passed: media still coming in land nowhere, neither stored nor placed', async () => {
    expect(await pasteThenLeave(null)).toEqual({ clips: [], media: [] });
  });
});
