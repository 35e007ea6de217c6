/**
 * The skill download of a download card, apart from React: check the cloud session, fetch the
 * file through the cloud address rule within the cloud's time limit, save it through the shell (or
 * hand it to the browser), and report every step through the card's status and error lines and toasts.
 */
import { fetchCloud, getShellCore } from '@/editor/services/cloud/app-api';
import type { SkillDownloadItem } from './skills';

export const SAVE_CANCELLED_MESSAGE = 'Save was cancelled.';
export const READ_ONLY_MESSAGE = '保存位置是只读磁盘，请选择“下载”“桌面”或其他可写文件夹。';
export const LOGIN_DESCRIPTION = '登录后可以下载墨维AI剪辑 Skill，并把后续 AI 剪辑能力绑定到你的墨维账号。';
const BODY_LIMIT = 240;

/** The failure text of a reply that is not OK: up to three parts joined by "；". */
export function describeDownloadFailure(status: number, statusText: string, body: string): string {
  const parts = [statusText ? `HTTP ${status} ${statusText}` : `HTTP ${status}`];
  let serverMessage: string | undefined;
  try {
    const json: unknown = JSON.parse(body);
    if (json && typeof json === 'object') {
      const { message, error } = json as { message?: unknown; error?: unknown };
      serverMessage = typeof message === 'string' ? message : typeof error === 'string' ? error : undefined;
    }
  } catch {
    serverMessage = body.length > BODY_LIMIT ? `${body.slice(0, BODY_LIMIT)}...` : body || undefined;
  }
  if (serverMessage) parts.push(`服务端：${serverMessage}`);
  else if (body) parts.push(`响应：${body}`);
  if (status === 401) parts.push('授权 cookie 未被服务端识别，请重新打开云端授权。');
  return parts.join('；');
}

/** The message text of any thrown value, with the read-only disk case made plain. */
export function downloadErrorMessage(error: unknown): string {
  let message: string;
  if (error instanceof Error) message = error.message;
  else if (typeof error === 'string') message = error;
  else {
    try {
      message = JSON.stringify(error) ?? String(error);
    } catch {
      message = String(error);
    }
  }
  if (message.includes('Read-only file system') || message.includes('os error 30')) return READ_ONLY_MESSAGE;
  return message;
}

function isSaveCancelled(error: unknown): boolean {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : undefined;
  return message === SAVE_CANCELLED_MESSAGE;
}

export interface SkillDownloadDeps {
  currentUser: () => unknown | null;
  refreshSession: () => Promise<unknown | null>;
  /** Opens the sign-in dialog; a later sign-in restarts the pending download. */
  requestLogin: (description: string) => void;
  setStatus: (status: string) => void;
  setError: (error: string) => void;
  toast: {
    success: (title: string, description?: string) => void;
    error: (title: string, description?: string) => void;
    info: (title: string) => void;
  };
  /** The cloud request: the route's reply, body read, or a rejection past 20 s ("云端请求超时"). */
  fetch?: typeof fetchCloud;
  /** The shell's save command, when the page runs in the shell. */
  saveTextFile?: ((fileName: string, content: string) => Promise<string>) | null;
  /** Hands the file to the browser as a download. */
  browserDownload: (blob: Blob, fileName: string) => void;
}

/** The shell's `save_text_file` command as a function, or null outside the shell. */
export function shellSaveTextFile(): ((fileName: string, content: string) => Promise<string>) | null {
  const core = getShellCore();
  if (!core) return null;
  return async (fileName, content) => String(await core.invoke('save_text_file', { fileName, content }));
}

/** Runs one download. Resolves "login" when it stopped for sign-in, else "done" (failures included). */
export async function runSkillDownload(item: SkillDownloadItem, deps: SkillDownloadDeps): Promise<'login' | 'done'> {
  const { setStatus, setError, toast } = deps;
  setError('');
  try {
    setStatus('正在检查云端授权...');
    let user = deps.currentUser();
    if (!user) user = await deps.refreshSession().catch(() => null);
    if (!user) {
      setStatus('需要先完成云端授权');
      deps.requestLogin(LOGIN_DESCRIPTION);
      toast.info('请先登录墨维账号后下载 Skill');
      return 'login';
    }
    setStatus(`正在请求 ${item.fileName}...`);
    const response = await (deps.fetch ?? fetchCloud)(item.href, { cache: 'no-store', credentials: 'same-origin' });
    if (!response.ok) {
      const body = await response.text().catch(() => '');
      throw new Error(describeDownloadFailure(response.status, response.statusText, body));
    }
    setStatus('文件已获取，正在打开保存位置...');
    const save = deps.saveTextFile;
    if (save) {
      const content = await response.text();
      const path = await save(item.fileName, content);
      setStatus(`已保存到：${path}`);
      toast.success('Skill 已保存', path);
    } else {
      const blob = await response.blob();
      deps.browserDownload(blob, item.fileName);
      setStatus('浏览器已开始下载，请查看浏览器下载列表');
      toast.success('Skill 已开始下载', item.fileName);
    }
  } catch (error) {
    if (isSaveCancelled(error)) {
      setStatus('已取消保存');
      toast.info('已取消保存');
    } else {
      const message = downloadErrorMessage(error);
      setStatus('下载失败');
      setError(message);
      toast.error('Skill 下载失败', message);
    }
  }
  return 'done';
}
