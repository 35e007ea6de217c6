import { describe, expect, it, vi } from 'vitest';
import { describeDownloadFailure, downloadErrorMessage, runSkillDownload, type SkillDownloadDeps } from './skill-download';
import { SKILL_DOWNLOAD_ITEMS } from './skills';

const item = SKILL_DOWNLOAD_ITEMS[0];

describe('describeDownloadFailure', () => {
  const long = 'x'.repeat(300);
  it.each([
    [
      '401 with a JSON message: three parts',
      401, 'Unauthorized', '{"message":"登录已过期"}',
      'HTTP 401 Unauthorized；服务端：登录已过期；授权 cookie 未被服务端识别，请重新打开云端授权。',
    ],
    ['JSON error when there is no message', 403, '', '{"error":"forbidden"}', 'HTTP 403；服务端：forbidden'],
    ['500 JSON without a usable message', 500, 'Internal Server Error', '{"code":7}', 'HTTP 500 Internal Server Error；响应：{"code":7}'],
    ['non-JSON body cut at 240 characters', 502, '', long, `HTTP 502；服务端：${'x'.repeat(240)}...`],
    ['empty body', 404, 'Not Found', '', 'HTTP 404 Not Found'],
  ])('%s', (_name, status, statusText, body, expected) => {
    expect(describeDownloadFailure(status, statusText, body)).toBe(expected);
  });

  it('makes errors readable and names a read-only disk plainly', () => {
    expect(downloadErrorMessage(new Error('boom'))).toBe('boom');
    expect(downloadErrorMessage('plain')).toBe('plain');
    expect(downloadErrorMessage({ code: 1 })).toBe('{"code":1}');
    expect(downloadErrorMessage('Read-only file system (os error 30)')).toBe('保存位置是只读磁盘，请选择“下载”“桌面”或其他可写文件夹。');
  });
});

function harness(overrides: Partial<SkillDownloadDeps> = {}) {
  const statuses: string[] = [];
  let error = '';
  const toasts: string[] = [];
  const deps: SkillDownloadDeps = {
    currentUser: () => ({ uid: 1 }),
    refreshSession: vi.fn(async () => null),
    requestLogin: vi.fn(),
    setStatus: (s) => statuses.push(s),
    setError: (e) => (error = e),
    toast: {
      success: (t, d) => toasts.push(`ok:${t}:${d ?? ''}`),
      error: (t, d) => toasts.push(`error:${t}:${d ?? ''}`),
      info: (t) => toasts.push(`info:${t}`),
    },
    fetch: vi.fn(async () => new Response('# skill', { status: 200 })) as unknown as SkillDownloadDeps['fetch'],
    saveTextFile: vi.fn(async () => '/home/me/zentu-editing-assistant.md'),
    browserDownload: vi.fn(),
    ...overrides,
  };
  return { deps, statuses, toasts, error: () => error };
}

describe('runSkillDownload', () => {
  it('saves through the shell and reports the path', async () => {
    const h = harness();
    expect(await runSkillDownload(item, h.deps)).toBe('done');
    expect(h.deps.fetch).toHaveBeenCalledWith('/api/skills/download/zentu-editing-assistant.md', { cache: 'no-store', credentials: 'same-origin' });
    expect(h.deps.saveTextFile).toHaveBeenCalledWith('zentu-editing-assistant.md', '# skill');
    expect(h.statuses).toEqual([
      '正在检查云端授权...',
      '正在请求 zentu-editing-assistant.md...',
      '文件已获取，正在打开保存位置...',
      '已保存到：/home/me/zentu-editing-assistant.md',
    ]);
    expect(h.toasts).toEqual(['ok:Skill 已保存:/home/me/zentu-editing-assistant.md']);
  });

  it('stops for sign-in when no user comes back from a refresh', async () => {
    const h = harness({ currentUser: () => null });
    expect(await runSkillDownload(item, h.deps)).toBe('login');
    expect(h.deps.refreshSession).toHaveBeenCalledOnce();
    expect(h.deps.requestLogin).toHaveBeenCalledWith('登录后可以下载墨维AI剪辑 Skill，并把后续 AI 剪辑能力绑定到你的墨维账号。');
    expect(h.statuses.at(-1)).toBe('需要先完成云端授权');
    expect(h.toasts).toEqual(['info:请先登录墨维账号后下载 Skill']);
    expect(h.deps.fetch).not.toHaveBeenCalled();
  });

  it('hands the file to the browser outside the shell', async () => {
    const h = harness({ saveTextFile: null });
    await runSkillDownload(item, h.deps);
    expect(h.deps.browserDownload).toHaveBeenCalledWith(expect.any(Blob), 'zentu-editing-assistant.md');
    expect(h.statuses.at(-1)).toBe('浏览器已开始下载，请查看浏览器下载列表');
    expect(h.toasts).toEqual(['ok:Skill 已开始下载:zentu-editing-assistant.md']);
  });

  it('treats a dismissed save dialog as a cancel, not an error', async () => {
    const h = harness({ saveTextFile: vi.fn(async () => Promise.reject('Save was cancelled.')) });
    await runSkillDownload(item, h.deps);
    expect(h.statuses.at(-1)).toBe('已取消保存');
    expect(h.error()).toBe('');
    expect(h.toasts).toEqual(['info:已取消保存']);
  });

  it('reports a refused reply in the error line and a toast', async () => {
    const h = harness({
      fetch: vi.fn(async () => new Response('{"message":"expired"}', { status: 401, statusText: 'Unauthorized' })) as unknown as SkillDownloadDeps['fetch'],
    });
    await runSkillDownload(item, h.deps);
    expect(h.statuses.at(-1)).toBe('下载失败');
    expect(h.error()).toBe('HTTP 401 Unauthorized；服务端：expired；授权 cookie 未被服务端识别，请重新打开云端授权。');
    expect(h.toasts[0]).toMatch(/^error:Skill 下载失败:HTTP 401/);
    expect(h.deps.saveTextFile).not.toHaveBeenCalled();
  });

  it('gives up on a stalled connection after the 20 s of every cloud request', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    // A server that never answers: the request ends only when it is aborted.
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) => new Promise((_resolve, reject) => init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))));
    try {
      const h = harness({ fetch: undefined });
      let outcome: string | undefined;
      const run = runSkillDownload(item, h.deps).then((o) => (outcome = o));
      await vi.advanceTimersByTimeAsync(19_999);
      expect(outcome).toBeUndefined();
      await vi.advanceTimersByTimeAsync(1);
      await run;
      expect(outcome).toBe('done');
      expect(h.statuses.at(-1)).toBe('下载失败');
      expect(h.error()).toBe('云端请求超时');
      expect(h.toasts).toEqual(['error:Skill 下载失败:云端请求超时']);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});
