// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('@/ui/kit/toaster', () => ({ toast: toasts }));

import { DOWNLOAD_FAILED_EVENT, DOWNLOAD_SAVED_EVENT, downloadWithSavedToast } from './export-saved-toast';

afterEach(() => {
  toasts.success.mockReset();
  toasts.error.mockReset();
});

/** What the shell does when the download it saved ends: an event on the page's window. */
const shellReports = (name: string, detail: object) => () => window.dispatchEvent(new CustomEvent(name, { detail }));

describe('the toast after an export is downloaded', () => {
  it('in the shell names the file the shell saved and its folder, and opens that folder', async () => {
    const invoke = vi.fn(async () => null);
    await downloadWithSavedToast('旅行.mp4', shellReports(DOWNLOAD_SAVED_EVENT, { path: '/home/u/下载/旅行 (1).mp4', folder: '/home/u/下载', fileName: '旅行 (1).mp4' }), { invoke });
    expect(toasts.success).toHaveBeenCalledTimes(1);
    const [title, options] = toasts.success.mock.calls[0]!;
    expect(title).toBe('已导出 旅行 (1).mp4');
    expect(options.description).toBe('保存在 /home/u/下载');
    expect(options.action.label).toBe('打开文件夹');
    options.action.onClick();
    expect(invoke).toHaveBeenCalledWith('open_folder', { path: '/home/u/下载' });
  });

  it('in the shell reports a failed save with its reason, and a refused folder opening', async () => {
    await downloadWithSavedToast('a.webm', shellReports(DOWNLOAD_FAILED_EVENT, { fileName: 'a.webm', error: 'No space left on device' }), { invoke: vi.fn() });
    expect(toasts.success).not.toHaveBeenCalled();
    expect(toasts.error).toHaveBeenCalledWith('a.webm 保存失败', expect.objectContaining({ description: 'No space left on device' }));

    const invoke = vi.fn(async () => Promise.reject('该文件夹不存在'));
    await downloadWithSavedToast('b.mp4', shellReports(DOWNLOAD_SAVED_EVENT, { path: '/gone/b.mp4', folder: '/gone', fileName: 'b.mp4' }), { invoke });
    await toasts.success.mock.calls[0]![1].action.onClick();
    await vi.waitFor(() => expect(toasts.error).toHaveBeenLastCalledWith('打开文件夹失败', { description: '该文件夹不存在' }));
  });

  it('in a browser names the file and the browser download folder, without an action', async () => {
    const download = vi.fn();
    await downloadWithSavedToast('a.mp4', download, null);
    expect(download).toHaveBeenCalledTimes(1);
    expect(toasts.success).toHaveBeenCalledWith('已导出 a.mp4', expect.objectContaining({ description: '已保存到浏览器的下载文件夹' }));
    expect(toasts.success.mock.calls[0]![1].action).toBeUndefined();
  });
});
