import { describe, expect, it, vi } from 'vitest';
import { runBrowserSignIn, type BrowserSignInDeps } from './browser-sign-in';
import { createMorviSessionStore } from './session-store';

const user = { uid: 1, username: 'lin' };

describe('session store', () => {
  it('runs one refresh at a time and treats a failure as signed out', async () => {
    let resolve!: (v: { user: typeof user | null }) => void;
    const fetchSession = vi.fn(() => new Promise<{ user: typeof user | null }>((r) => (resolve = r)));
    const store = createMorviSessionStore({ fetchSession, signOut: async () => ({}) });
    const a = store.refreshSession();
    const b = store.refreshSession();
    expect(a).toBe(b);
    resolve({ user });
    expect(await a).toEqual(user);
    expect(store.getSnapshot()).toEqual({ user, isSessionLoading: false });
    fetchSession.mockRejectedValueOnce(new Error('down'));
    expect(await store.refreshSession()).toBeNull();
    expect(store.getSnapshot()).toEqual({ user: null, isSessionLoading: false });
    expect(fetchSession).toHaveBeenCalledTimes(2);
  });

  it('a failed sign-out still clears the user and reaches the caller', async () => {
    const store = createMorviSessionStore({ fetchSession: async () => ({ user }), signOut: async () => Promise.reject(new Error('no')) });
    store.setUser(user);
    await expect(store.logout()).rejects.toThrow('no');
    expect(store.getSnapshot()).toEqual({ user: null, isSessionLoading: false });
  });
});

function fakeDeps(polls: unknown[], overrides: Partial<BrowserSignInDeps> = {}) {
  let clock = 1_000;
  const statuses: string[] = [];
  const deps: BrowserSignInDeps = {
    start: async () => ({ state: 's', authUrl: 'http://127.0.0.1:9/auth', expiresAt: 0 }),
    poll: vi.fn(async () => (polls.length > 1 ? polls.shift() : polls[0]) as never),
    openUrl: vi.fn(async () => {}),
    now: () => clock,
    sleep: async (ms) => {
      clock += ms;
    },
    onStatus: (s) => statuses.push(s),
    onNotice: () => {},
    onAuthUrl: () => {},
    ...overrides,
  };
  return { deps, statuses };
}

describe('browser sign-in', () => {
  it('polls until completed', async () => {
    const { deps, statuses } = fakeDeps([{ status: 'pending' }, { status: 'completed', user }]);
    await expect(runBrowserSignIn(deps)).resolves.toEqual(user);
    expect(statuses.slice(0, 3)).toEqual(['正在生成授权地址...', '正在打开系统默认浏览器...', '已打开浏览器，等待商城账号授权完成...']);
    expect(deps.poll).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['failed with a reason', [{ status: 'failed', error: '用户拒绝' }], '用户拒绝'],
    ['failed without a reason', [{ status: 'failed' }], '授权失败'],
    ['expired in the past still polls for 30 s, then times out', [{ status: 'pending' }], '授权超时，请重新点击授权'],
  ])('%s', async (_name, polls, text) => {
    const { deps } = fakeDeps(polls);
    await expect(runBrowserSignIn(deps)).rejects.toThrow(text);
    if (text.startsWith('授权超时')) expect(deps.poll).toHaveBeenCalledTimes(20);
  });

  it('a browser that cannot be opened fails before polling', async () => {
    const { deps } = fakeDeps([{ status: 'pending' }], { openUrl: async () => Promise.reject(new Error('打开系统浏览器失败：no')) });
    await expect(runBrowserSignIn(deps)).rejects.toThrow('打开系统浏览器失败：no');
    expect(deps.poll).not.toHaveBeenCalled();
  });
});
