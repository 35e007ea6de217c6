// The browser sign-in loop behind the login dialog: start an authorisation, open it in the user's
// browser through the shell, then poll until it completes, fails or runs out of time.
import { getShellCore } from '@/editor/services/cloud/app-api';
import { pollMorviBrowserAuth, startMorviBrowserAuth } from './client';
import type { MorviAccountUser, MorviBrowserAuthPoll, MorviBrowserAuthStart } from './schemas';

export const POLL_INTERVAL_MS = 1500;
export const MIN_AUTH_WINDOW_MS = 30_000;

/** An error's message; a string as it is; else its JSON text, or its plain text form. */
export function describeError(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  try {
    const json = JSON.stringify(error);
    if (json !== undefined) return json;
  } catch {
    // fall through to the plain text form
  }
  return String(error);
}

export interface BrowserSignInDeps {
  start: () => Promise<MorviBrowserAuthStart>;
  poll: (args: { state: string }) => Promise<MorviBrowserAuthPoll>;
  openUrl: (url: string) => Promise<void>;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  onStatus: (status: string) => void;
  onNotice: (text: string) => void;
  onAuthUrl: (url: string) => void;
}

/** Opens an address in the user's browser through the shell's page command. */
export async function openInSystemBrowser(url: string): Promise<void> {
  const core = getShellCore();
  if (!core) {
    const here = typeof window !== 'undefined' ? window.location.href : '';
    throw new Error(`桌面授权组件未就绪：桌面壳的 invoke 函数不可用，无法打开系统浏览器。当前地址：${here}`);
  }
  try {
    await core.invoke('open_external_url', { url });
  } catch (error) {
    throw new Error(`打开系统浏览器失败：${describeError(error)}`);
  }
}

export function defaultBrowserSignInDeps(
  callbacks: Pick<BrowserSignInDeps, 'onStatus' | 'onNotice' | 'onAuthUrl'>,
): BrowserSignInDeps {
  return {
    start: startMorviBrowserAuth,
    poll: pollMorviBrowserAuth,
    openUrl: openInSystemBrowser,
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    ...callbacks,
  };
}

/** Runs one browser sign-in to its end: the user on success; throws with the failure text. */
export async function runBrowserSignIn(deps: BrowserSignInDeps): Promise<MorviAccountUser> {
  deps.onStatus('正在生成授权地址...');
  const started = await deps.start();
  deps.onAuthUrl(started.authUrl);
  deps.onStatus('正在打开系统默认浏览器...');
  await deps.openUrl(started.authUrl);
  deps.onNotice('已打开墨维商城账号授权');
  deps.onStatus('已打开浏览器，等待商城账号授权完成...');
  const loopStart = deps.now();
  const limit = Math.max(MIN_AUTH_WINDOW_MS, started.expiresAt - loopStart);
  while (deps.now() - loopStart < limit) {
    await deps.sleep(POLL_INTERVAL_MS);
    deps.onStatus('正在等待浏览器回调授权结果...');
    const reply = await deps.poll({ state: started.state });
    if (reply.status === 'pending') continue;
    if (reply.status === 'failed') throw new Error(reply.error || '授权失败');
    return reply.user;
  }
  throw new Error('授权超时，请重新点击授权');
}
