import { describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { bytesToBase64, exportProjectFromBridge } from '@/editor/ai-editing/automation/export-project';
import type { ExportOptions, FrameRenderer } from '@/editor/lifecycle';
import { IMAGE_ASSET, S, VIDEO_ASSET, audio, image, setTracks, text, track, video } from '../core/fixtures';
import { setupBridgeEditor } from './helpers';

function withRenderer(bytes: Uint8Array | null, { cancelDuring = false, soundHangs = false } = {}) {
  const editor = setupBridgeEditor();
  editor.media.setAssets({ assets: [VIDEO_ASSET, IMAGE_ASSET] });
  setTracks(editor, { main: [video('v', 0, 2 * S)] });
  const seen: Array<{ options: ExportOptions; fps: unknown; audio: boolean }> = [];
  const mixAudio = vi.fn(() => (soundHangs ? new Promise<null>(() => {}) : Promise.resolve(null)));
  const renderer: FrameRenderer = {
    renderStill: async () => null,
    mixAudio,
    startExport({ options, fps }) {
      seen.push({ options, fps, audio: options.includeAudio === true });
      // With `cancelDuring` the picture never finishes by itself: only a cancel ends it.
      let cancel = () => {};
      const result = cancelDuring
        ? new Promise<ArrayBuffer | null>((resolve) => {
            cancel = () => resolve(null);
          })
        : Promise.resolve((bytes?.buffer as ArrayBuffer) ?? null);
      return { result, cancel: () => cancel() };
    },
  };
  editor.rendererActions.setFrameRenderer(renderer);
  return { editor, seen, mixAudio };
}

describe('bridge exportProject', () => {
  it('hands back the bytes as base64 with size, MIME type and file name when download is false', async () => {
    const bytes = new Uint8Array(70000).map((_, i) => i % 251);
    const { editor, seen } = withRenderer(bytes);
    const result = await exportProjectFromBridge(editor, { download: false, options: { format: 'WEBM', quality: 'Low', fps: 29.97, includeAudio: true } });
    expect(result).toMatchObject({ success: true, byteLength: 70000, mimeType: 'video/webm', filename: 'Test.webm' });
    const decoded = Uint8Array.from(atob((result as { bufferBase64: string }).bufferBase64), (c) => c.charCodeAt(0));
    expect(decoded).toEqual(bytes);
    expect(seen[0]).toMatchObject({ options: { format: 'webm', quality: 'low' }, fps: { numerator: 30000, denominator: 1001 }, audio: true });
    // The first test also builds the editor, which takes seconds on a busy machine.
  });

  it('names where the timeline holds a still picture, for the validation of the saved file', async () => {
    const { editor } = withRenderer(new Uint8Array([1, 2, 3]));
    editor.media.setAssets({ assets: [{ ...VIDEO_ASSET, duration: 2 }, IMAGE_ASSET] });
    setTracks(editor, { main: [image('cover', 0, 2), video('v', 2, 3, { sourceDuration: 2 * S })] });
    const result = await exportProjectFromBridge(editor, { download: false, options: {} });
    expect(result).toMatchObject({ success: true, stillSpans: [{ startSeconds: 0, endSeconds: 2 }, { startSeconds: 4, endSeconds: 5 }] });
  });

  it('converts a plain frame rate, keeps the project rate when absent, and downloads by default', async () => {
    const { editor, seen, mixAudio } = withRenderer(new Uint8Array([1, 2, 3]));
    const download = vi.fn();
    expect(await exportProjectFromBridge(editor, { options: { fps: 30 } }, { download })).toEqual({ success: true, downloaded: true, filename: 'Test.mp4' });
    expect(download).toHaveBeenCalledWith(expect.objectContaining({ filename: 'Test.mp4', mimeType: 'video/mp4' }));
    expect(seen[0].fps).toEqual({ numerator: 30, denominator: 1 });
    // Audio is mixed only when asked for.
    expect(mixAudio).not.toHaveBeenCalled();
    await exportProjectFromBridge(editor, { download: false, options: {} });
    expect(seen[1].fps).toEqual(editor.project.getActiveOrNull()!.settings.fps);
    // The edges of the allowed range export.
    await exportProjectFromBridge(editor, { download: false, options: { fps: 120 } });
    await exportProjectFromBridge(editor, { download: false, options: { fps: { numerator: 1, denominator: 1 } } });
    expect(seen.slice(2).map((s) => s.fps)).toEqual([{ numerator: 120, denominator: 1 }, { numerator: 1, denominator: 1 }]);
  });

  it.each([
    [{ fps: Number.POSITIVE_INFINITY }, 'options.fps must be a frame rate from 1 to 120 frames per second (got Infinity)'],
    [{ fps: -1 }, 'options.fps must be a frame rate from 1 to 120 frames per second (got -1)'],
    [{ fps: 0.5 }, '(got 0.5)'],
    [{ fps: 100000 }, 'options.fps must be a frame rate from 1 to 120 frames per second (got 100000)'],
    [{ fps: 120.5 }, '(got 120.5)'],
    [{ fps: '30' }, '(got "30")'],
    [{ fps: { numerator: 240, denominator: 1 } }, 'options.fps must be a frame rate from 1 to 120 frames per second (got {"numerator":240,"denominator":1})'],
    [{ format: 'gif' }, 'Unsupported export format: gif (allowed: mp4, webm)'],
    [{ quality: 'best' }, 'Unsupported export quality: best (allowed: low, medium, high, very_high)'],
  ])('refuses %o before rendering', async (options, message) => {
    const { editor, seen } = withRenderer(new Uint8Array([1]));
    const result = await exportProjectFromBridge(editor, { download: false, options });
    expect(result).toMatchObject({ success: false, error: expect.stringContaining(message), code: 'invalid_argument' });
    expect(seen).toHaveLength(0);
  });

  it('an empty timeline and a cancelled export resolve as failures', async () => {
    const { editor, seen } = withRenderer(new Uint8Array([1]), { cancelDuring: true });
    const pending = exportProjectFromBridge(editor, { download: false, options: {} });
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    editor.lifecycle.cancelExport();
    expect(await pending).toEqual({ success: false, cancelled: true, error: 'Export cancelled' });
    setTracks(editor, { main: [] });
    expect(await exportProjectFromBridge(editor, { download: false, options: {} })).toEqual({ success: false, error: 'Project is empty', code: 'project_empty' });
  });

  it.each([
    ['deleted', 'no_current_project', async (editor: ReturnType<typeof setupBridgeEditor>) => editor.lifecycle.deleteProjects({ ids: [editor.project.getActive().metadata.id] })],
    ['left for another', 'project_mismatch', async (editor: ReturnType<typeof setupBridgeEditor>) => editor.project.createNewProject({ name: 'Other' })],
  ] as const)('a project %s mid-export stops it and answers %s, writing nothing', async (_how, code, close) => {
    const { editor, seen } = withRenderer(new Uint8Array([1]), { cancelDuring: true });
    const download = vi.fn();
    const { id } = editor.project.getActive().metadata;
    const pending = exportProjectFromBridge(editor, { options: {} }, { download });
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    await close(editor);
    const answer = await pending;
    expect(answer).toEqual({ success: false, code, error: expect.stringContaining(`导出期间项目「Test」（id ${id}）被关闭或删除，导出已停止，没有写出任何文件。`) });
    expect(download).not.toHaveBeenCalled();
    expect(editor.lifecycle.getExportState().isExporting).toBe(false);
  });

  it('a cancel while the sound is still being mixed ends the export without waiting for it', async () => {
    const { editor, seen, mixAudio } = withRenderer(new Uint8Array([1]), { soundHangs: true });
    const pending = exportProjectFromBridge(editor, { download: false, options: { includeAudio: true } });
    await vi.waitFor(() => expect(mixAudio).toHaveBeenCalled());
    editor.lifecycle.cancelExport();
    expect(await pending).toEqual({ success: false, cancelled: true, error: 'Export cancelled' });
    // No picture was started, and the next export runs.
    expect(seen).toHaveLength(0);
    mixAudio.mockImplementation(() => Promise.resolve(null));
    expect(await exportProjectFromBridge(editor, { download: false, options: { includeAudio: true } })).toMatchObject({ success: true, byteLength: 1 });
  });

  it("an agent's export stops when its own call is given up (the signal of the road the engine passed)", async () => {
    const { editor, seen } = withRenderer(new Uint8Array([1]), { cancelDuring: true });
    const bridge = createZentuAiBridge({ editor });
    const given = new AbortController();
    const pending = bridge.exportProject({ download: false, options: {} }, { answerBy: Date.now() + 60_000, signal: given.signal } as never);
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    given.abort(new Error('exportProject timed out after 300000ms'));
    expect(await pending).toEqual({ success: false, cancelled: true, error: 'Export cancelled' });
  });

  it('an export asked while a given-up one still ends waits for it, and the state shown is its own', async () => {
    const { editor, seen } = withRenderer(new Uint8Array([1]), { cancelDuring: true });
    const bridge = createZentuAiBridge({ editor });
    const first = new AbortController();
    const firstCall = bridge.exportProject({ download: false, options: {} }, { answerBy: Date.now() + 60_000, signal: first.signal } as never);
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    first.abort(new Error('Bridge 调用已取消: exportProject'));
    // Asked at once: the first has not yet seen its cancel (the renderer looks for it on its next tick).
    const secondCall = bridge.exportProject({ download: false, options: {} }, { answerBy: Date.now() + 60_000, signal: new AbortController().signal } as never);
    expect(await firstCall).toEqual({ success: false, cancelled: true, error: 'Export cancelled' });
    await vi.waitFor(() => expect(seen).toHaveLength(2));
    // The first's end left the second's state alone: it is running, so its progress is reported.
    expect(editor.lifecycle.getExportState().isExporting).toBe(true);
    editor.lifecycle.cancelExport();
    expect(await secondCall).toMatchObject({ cancelled: true });
    expect(editor.lifecycle.getExportState().isExporting).toBe(false);
  });

  it('exports the scene being edited, not the main scene', async () => {
    const { editor, seen } = withRenderer(new Uint8Array([1]));
    const second = editor.scenes.createScene({ name: 'Second' });
    editor.scenes.switchToScene({ sceneId: second });
    // The main scene has content, the active one none.
    expect(await exportProjectFromBridge(editor, { download: false, options: {} })).toEqual({ success: false, error: 'Project is empty', code: 'project_empty' });
    expect(seen).toHaveLength(0);
    setTracks(editor, { main: [video('w', 0, 3 * S)] });
    const main = editor.scenes.getScenes().find((s) => s.isMain)!;
    editor.scenes.switchToScene({ sceneId: main.id });
    setTracks(editor, { main: [] });
    editor.scenes.switchToScene({ sceneId: second });
    expect(await exportProjectFromBridge(editor, { download: false, options: {} })).toMatchObject({ success: true, byteLength: 1 });
    expect(seen).toHaveLength(1);
  });

  it('refuses, naming them, when every clip has lost its media, and names those lost when only some have', async () => {
    const { editor, seen } = withRenderer(new Uint8Array([1]));
    // A title and a library sound play no media of the project: they neither count as lost nor rescue the export.
    const textTrack = track('titles', 'text', [text('t', 0, 2)]);
    const sounds = track('sounds', 'audio', [audio('library', 0, 2)]);
    setTracks(editor, { overlay: [textTrack], main: [video('clip one', 0, 2), video('clip two', 2, 2), image('cover', 4, 1)], audio: [sounds] });
    editor.media.setAssets({ assets: [] });
    const refused = await exportProjectFromBridge(editor, { download: false, options: {} });
    expect(refused).toEqual({
      success: false,
      code: 'media_missing',
      error: '无法导出：时间线上所有片段的素材都已丢失（clip one、cover）。请重新导入这些素材，或删除它们的片段后再导出。',
      missingMedia: [
        { mediaId: 'm-video', name: 'clip one' },
        { mediaId: 'm-image', name: 'cover' },
      ],
    });
    expect(seen).toHaveLength(0);

    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    const partial = await exportProjectFromBridge(editor, { download: false, options: {} });
    expect(partial).toMatchObject({
      success: true,
      byteLength: 1,
      missingMedia: [{ mediaId: 'm-image', name: 'cover' }],
      warnings: ['部分片段的素材已丢失，导出的视频中这些片段没有画面和声音：cover'],
    });
    const download = vi.fn();
    expect(await exportProjectFromBridge(editor, { options: {} }, { download })).toMatchObject({ downloaded: true, missingMedia: [{ mediaId: 'm-image' }] });
    // With every medium in place the answer says nothing of missing media.
    editor.media.setAssets({ assets: [VIDEO_ASSET, IMAGE_ASSET] });
    const whole = await exportProjectFromBridge(editor, { download: false, options: {} });
    expect(whole).not.toHaveProperty('missingMedia');
    expect(whole).not.toHaveProperty('warnings');
  });

  it('base64 of slices equals base64 of the whole', () => {
    const bytes = new Uint8Array(32768 * 2 + 5).map((_, i) => (i * 7) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
});
