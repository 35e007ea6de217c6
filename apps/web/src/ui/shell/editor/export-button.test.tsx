// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorContext } from '@/editor/core/use-editor';
import type { FrameRenderer } from '@/editor/lifecycle';
import { S, VIDEO_ASSET, image, setTracks, video } from '../../../../test/core/fixtures';
import { Toaster } from '@/ui/kit/toaster';
import { setupBridgeEditor } from '../../../../test/automation/helpers';
import { ExportButton } from './export-button';

afterEach(cleanup);

function mount(results: Array<ArrayBuffer | Error>) {
  // The toast area asks for the colour scheme.
  window.matchMedia ??= ((query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {} })) as never;
  const editor = setupBridgeEditor();
  editor.media.setAssets({ assets: [VIDEO_ASSET] });
  setTracks(editor, { main: [video('v', 0, 2 * S)] });
  const calls: unknown[] = [];
  const renderer: FrameRenderer = {
    renderStill: async () => null,
    mixAudio: async () => null,
    startExport({ options }) {
      calls.push(options);
      const next = results.shift()!;
      return { result: next instanceof Error ? Promise.reject(next) : Promise.resolve(next), cancel() {} };
    },
  };
  editor.rendererActions.setFrameRenderer(renderer);
  render(
    <EditorContext.Provider value={editor}>
      <ExportButton />
      <Toaster />
    </EditorContext.Provider>,
  );
  return { editor, calls };
}

describe('ExportButton', () => {
  it('shows a failure with its text, retries the same export, and downloads on success', async () => {
    const createObjectURL = vi.fn(() => 'blob:x');
    Object.assign(URL, { createObjectURL, revokeObjectURL: vi.fn() });
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { calls } = mount([new Error('encoder broke'), new ArrayBuffer(3)]);
    fireEvent.click(screen.getByText('导出'));
    expect(await screen.findByText('导出项目')).toBeTruthy();
    fireEvent.click(screen.getByText('格式'));
    fireEvent.click(screen.getByLabelText('WebM (VP9) - 更小的文件大小'));
    fireEvent.click(document.querySelector('[data-export-start]')!);
    expect(await screen.findByText('导出失败')).toBeTruthy();
    // A failure the encoder words keeps its words, after a Chinese lead.
    expect(screen.getByText('导出时出错：encoder broke')).toBeTruthy();
    fireEvent.click(screen.getByText('重试'));
    await waitFor(() => expect(click).toHaveBeenCalledOnce());
    expect(calls).toHaveLength(2);
    expect(calls[1]).toMatchObject({ format: 'webm', quality: 'high', includeAudio: true });
    expect((click.mock.instances[0] as unknown as HTMLAnchorElement).download).toBe('Test.webm');
    await waitFor(() => expect(screen.queryByText('导出项目')).toBeNull());
  });

  it('refuses in Chinese, naming them, when every clip has lost its media; warns of those lost when only some have', async () => {
    Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:x'), revokeObjectURL: vi.fn() });
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    const { editor, calls } = mount([new ArrayBuffer(3)]);
    setTracks(editor, { main: [video('interview.mp4', 0, 2), image('cover.png', 2, 1)] });
    editor.media.setAssets({ assets: [] });
    fireEvent.click(screen.getByText('导出'));
    fireEvent.click(document.querySelector('[data-export-start]')!);
    expect(await screen.findByText('导出失败')).toBeTruthy();
    expect(screen.getByText(/所有片段的素材都已丢失（interview\.mp4、cover\.png）/)).toBeTruthy();
    expect(calls).toHaveLength(0);

    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    fireEvent.click(screen.getByText('重试'));
    await waitFor(() => expect(click).toHaveBeenCalledOnce());
    expect(await screen.findByText('部分片段的素材已丢失，导出的视频中这些片段没有画面和声音：cover.png')).toBeTruthy();
  });

  it('says in Chinese that an empty project has nothing to export, and copies what it says', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const { editor, calls } = mount([new ArrayBuffer(3)]);
    setTracks(editor, { main: [] });
    fireEvent.click(screen.getByText('导出'));
    fireEvent.click(document.querySelector('[data-export-start]')!);
    expect(await screen.findByText('导出失败')).toBeTruthy();
    const said = document.querySelector('[data-export-error] p')!.textContent!;
    expect(said).toBe('项目是空的：时间线上还没有可以导出的内容，请先把素材添加到时间线。');
    fireEvent.click(screen.getByText('复制'));
    expect(writeText).toHaveBeenCalledWith(said);
    expect(calls).toHaveLength(0);
    // The export state keeps the caller's text and code for agents.
    expect(editor.lifecycle.getExportState().result).toEqual({ success: false, error: 'Project is empty', code: 'project_empty' });
  });
});
