import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLOUD_TIMEOUT_MESSAGE, fetchCloudText } from '@/editor/services/cloud/app-api';
import { loginMorviAccount, logoutMorviAccount, pollMorviBrowserAuth, readMorviReply } from './client';
import { getMorviLocalAuthHeaders, setMorviLocalAuth } from './credentials';
import { sessionReplySchema } from './schemas';
import { getMorviAttachmentId, getMorviUploadPath, getMorviUploadUrl } from './upload-reply';

const user = { uid: 7, username: 'lin', site_id: 300 };

function replyWith(status: number, body: unknown) {
  return vi.fn(async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));
}

beforeEach(() => setMorviLocalAuth(null));
afterEach(() => vi.unstubAllGlobals());

describe('account headers after a sign-in', () => {
  it.each([
    ['no token: no headers', { user }, {}],
    [
      'token only: token in both, the user site id',
      { user, token: 't1' },
      { 'x-morvi-zentu-token': 't1', 'x-morvi-member-token': 't1', 'x-morvi-site-id': '300' },
    ],
    [
      'token, member token and site id',
      { user, token: 't1', memberToken: 'm1', siteId: 'abc' },
      { 'x-morvi-zentu-token': 't1', 'x-morvi-member-token': 'm1', 'x-morvi-site-id': 'abc' },
    ],
    [
      'no site id anywhere: the default site',
      { user: { uid: 1, username: 'x' }, token: 't1' },
      { 'x-morvi-zentu-token': 't1', 'x-morvi-member-token': 't1', 'x-morvi-site-id': '100002' },
    ],
  ])('%s', async (_name, reply, headers) => {
    vi.stubGlobal('fetch', replyWith(200, reply));
    await loginMorviAccount({ username: 'lin', password: 'pw' });
    expect(getMorviLocalAuthHeaders()).toEqual(headers);
  });

  it('a failed sign-out keeps the credentials; a successful one clears them', async () => {
    setMorviLocalAuth({ token: 't1' });
    vi.stubGlobal('fetch', replyWith(500, { error: '服务繁忙' }));
    await expect(logoutMorviAccount()).rejects.toThrow('服务繁忙');
    expect(getMorviLocalAuthHeaders()['x-morvi-zentu-token']).toBe('t1');
    vi.stubGlobal('fetch', replyWith(200, { ok: true }));
    await logoutMorviAccount();
    expect(getMorviLocalAuthHeaders()).toEqual({});
  });

  it('a completed browser authorisation that sends credentials stores them', async () => {
    vi.stubGlobal('fetch', replyWith(200, { status: 'completed', user, token: 'bt', memberToken: 'bm' }));
    await pollMorviBrowserAuth({ state: 's 1' });
    expect(getMorviLocalAuthHeaders()).toEqual({ 'x-morvi-zentu-token': 'bt', 'x-morvi-member-token': 'bm', 'x-morvi-site-id': '300' });
    const url = (fetch as unknown as { mock: { calls: [string][] } }).mock.calls[0][0];
    expect(url).toBe('/api/morvi-account/browser-auth/poll?state=s%201');
  });
});

describe('reading replies', () => {
  it.each([
    ['not JSON', 200, 'oops', /JSON|Unexpected/],
    ['failure with an error text', 401, { error: '未登录' }, /^未登录$/],
    ['failure without an error text', 502, { message: 'x' }, /^请求失败$/],
    ['wrong shape', 200, { authenticated: 'yes', user: null }, /authenticated/],
  ])('%s', (_name, status, body, error) => {
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    expect(() => readMorviReply(status, status < 300, text, sessionReplySchema)).toThrow(error);
  });

  it('a completed poll reply without a user fails the poll', async () => {
    vi.stubGlobal('fetch', replyWith(200, { status: 'completed' }));
    await expect(pollMorviBrowserAuth({ state: 's' })).rejects.toThrow();
  });

  it('members the schema does not name are dropped', () => {
    const reply = readMorviReply(200, true, JSON.stringify({ authenticated: true, user, extra: 1 }), sessionReplySchema);
    expect(reply).toEqual({ authenticated: true, user });
  });
});

describe('upload replies', () => {
  it.each([
    [{ full_url: 'https://cdn.example/a.png', url: 'x' }, 'https://cdn.example/a.png'],
    [{ url: '//cdn.example/b.png' }, 'https://cdn.example/b.png'],
    [{ url: '/files/c.png' }, 'https://store.test/files/c.png'],
    [{ preview_url: 'files/d.png' }, 'https://store.test/files/d.png'],
    [{ url: '' }, undefined],
    [{ url: 5 }, undefined],
  ])('%j → %s', (upload, expected) => {
    expect(getMorviUploadUrl(upload, 'https://store.test')).toBe(expected);
  });

  it('path and attachment id take the first present member', () => {
    expect(getMorviUploadPath({ uri: 'u/1', url: 'x' })).toBe('u/1');
    expect(getMorviAttachmentId({ att_id: 'no', id: 3 })).toBeUndefined();
    expect(getMorviAttachmentId({ id: 3 })).toBe(3);
  });
});

describe('cloud request time limit', () => {
  it('aborts a request that does not answer in time with the timeout text', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn((_url: string, init: RequestInit) => new Promise((_ok, fail) => init.signal?.addEventListener('abort', () => fail(new Error('aborted'))))),
    );
    await expect(fetchCloudText('/api/morvi-account/session', { timeoutMs: 20 })).rejects.toThrow(CLOUD_TIMEOUT_MESSAGE);
  });
});
